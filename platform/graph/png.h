// PNG pictures of the framebuffer, indexed with its exact palette.
#pragma once

#include <optional>
#include <string>

#include "platform/graph/framebuffer.h"

std::optional<std::string> EncodePng(const Framebuffer&, std::string* error);
// Writes the PNG to `path`; a write that fails part way removes the file.
bool WritePngFile(const Framebuffer&, const std::string& path, std::string* error);
