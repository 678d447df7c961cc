// PNG pictures of the framebuffer, indexed with its exact palette.
#pragma once

#include <string>

#include "platform/graph/framebuffer.h"
#include "platform/runtime/result.h"

Result<std::string> EncodePng(
    const Framebuffer&);  // Fails only on a picture too large or no memory.
