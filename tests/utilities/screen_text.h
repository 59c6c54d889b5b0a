// Reading the screen cells back in tests: what the operator would see.
#pragma once
#include <string>

#include "platform/screen.h"

namespace screen_text {

// The characters of `length` cells from (column, row), screen positions.
inline std::string at(int column, int row, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(video::cell_char(video::peek(column + i, row)));
    return text;
}

inline unsigned char character(int column, int row) { return video::cell_char(video::peek(column, row)); }
inline int attribute(int column, int row) { return video::cell_attr(video::peek(column, row)); }

// True when every cell of the run has the attribute.
inline bool all_attr(int column, int row, int length, int attr) {
    for (int i = 0; i < length; ++i)
        if (attribute(column + i, row) != attr) return false;
    return true;
}

// The whole row as text.
inline std::string row(int r) { return at(1, r, video::columns); }

}  // namespace video_text
