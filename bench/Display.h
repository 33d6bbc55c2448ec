// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the windows are drawn through an X server, and the wait for it to have drawn them.
#pragma once

// Whether this process's windows are drawn through an X server, as on a user's desktop, and
// not into memory as on the offscreen platform, where putting pixels on a screen costs nothing.
bool drawsThroughX();

// Waits until the display has done everything this process sent it. A paint that Qt has
// flushed is only written to the X connection; the server copies it onto the screen when it
// gets to it, so a figure that ends at the flush would leave out the server's part.
void waitForDisplay();
