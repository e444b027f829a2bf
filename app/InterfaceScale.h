#pragma once

namespace kvl
{
/** The interface scale of the program's windows, in percent of their design
    size (100, 125, 150 or 200): how many of the screen's pixels one design
    pixel takes. The platform already scales windows by the display's own
    factor; the program adds what makes up the chosen scale, to every
    window at once (the main window, the player, menus and boxes). Sizes and
    size limits stay in design pixels, so on the screen they grow with the
    scale. */
struct InterfaceScale
{
    /** The offered scale nearest to the primary display's own factor: the
        scale the program has until the user chooses one. */
    static int ofDisplay();

    /** Makes every window of the program draw at percent. */
    static void apply (int percent);
};
} // namespace kvl
