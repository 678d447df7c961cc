#include "platform/terminal/protocol.h"

#include <algorithm>

namespace {

// Pictures bigger than any screen are a confused terminal, and would cost
// memory for nothing.
constexpr int MaxAreaWidth = 7680;
constexpr int MaxAreaHeight = 4320;

}  // namespace

std::optional<Protocol> ProtocolNamed(std::string_view name)
{
    for (const PictureProtocol& row : PictureProtocols) {
        if (row.name == name) return row.protocol;
    }
    return std::nullopt;
}

Framebuffer FitForPixels(const Framebuffer& framebuffer, const PictureArea& area, PictureSize limit)
{
    int width = std::min(area.columns * area.cell_width, MaxAreaWidth);
    int height = std::min(area.rows * area.cell_height, MaxAreaHeight);
    if (limit.width > 0 && limit.height > 0) {
        width = std::min(width, limit.width);
        height = std::min(height, limit.height);
    }
    return FitToArea(framebuffer, width, height);
}
