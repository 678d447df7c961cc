// PNG pictures of the framebuffer, indexed with its exact palette.
#pragma once

#include <string>

#include "platform/graph/framebuffer.h"
#include "platform/runtime/result.h"

Result<std::string> EncodePng(const Framebuffer&);  // The failure says what libpng refused.
