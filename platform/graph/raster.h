// Rasterising into the framebuffer: clipped to it, colour reduced modulo its
// count.
#pragma once

#include "platform/graph/framebuffer.h"

void DrawLine(Framebuffer&, int x1, int y1, int x2, int y2, int colour);  // Both ends lit.
void SetPixel(Framebuffer&, int x, int y, int colour);
