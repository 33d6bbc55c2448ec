// SPDX-License-Identifier: GPL-3.0-or-later
// The messages the raw peer sends over the real link.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// The messages the raw peer sends over the real link, written out here once for the peer and
// for the side that checks what arrived.
namespace rig {

// Message number `index` as it goes on the wire, `size` bytes in all with its kind character:
// a Say of text with two-byte characters all through it, so that a cut anywhere may land
// inside one.
inline std::string message(int index, std::size_t size) {
    std::string text = "S";
    std::string start = "#";
    start += std::to_string(index);
    start += ' ';
    const std::string unit = "caf\xc3\xa9 cr\xc3\xa8me, ";
    if (start.size() < size)
        text += start;
    while (text.size() + unit.size() <= size)
        text += unit;
    text.append(size - std::min(size, text.size()), '.');
    return text;
}

// The last message of a run: everything before it has been shown once it shows.
inline const std::string endMark = "Send";

} // namespace rig
