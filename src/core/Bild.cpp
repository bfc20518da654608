// SPDX-License-Identifier: GPL-3.0-or-later
#include "Bild.h"

#include <cassert>

// Allocates all pixels in one buffer, multiplying in size_t so int cannot overflow.
Bild::Bild(int width, int height, TColor fill)
    : m_width(width), m_height(height), m_pixels(std::size_t(width) * std::size_t(height), fill)
{
    assert(width >= 0 && height >= 0);
}
