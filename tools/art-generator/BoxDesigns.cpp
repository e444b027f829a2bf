/*
 * Returns the fixed list of box pictures the generator makes, one entry per product, in file-name
 * order.
 */
#include "tools/art-generator/BoxDesigns.h"

#include "tools/art-generator/Motifs.h"

namespace kvl::art
{
// Each entry gives its output file, three name parts, a product-type line, four colours and the
// motif that draws its picture. An empty {} leaves a name part blank, so only the KVL products
// carry a first part and only the two FX products carry a third.
std::vector<BoxDesign> boxDesigns()
{
    using C = juce::Colour;

    // The three effects of the bundle keep the colours they have on their own
    // boxes, so the bundle's rings can be told apart as theirs.
    return {
        { "Brasswick-Box.png", {}, "BRASSWICK", {}, "BRASS INSTRUMENT", C (0xff2b1c0b), C (0xff0b0704), C (0xffe8b04a), C (0xfffff0b8), motifs::hornBell },
        { "Drumforge-Box.png", {}, "DRUMFORGE", {}, "DRUM INSTRUMENT", C (0xff2e1007), C (0xff0b0503), C (0xffff6a1f), C (0xffffc14d), motifs::drumHeads },
        { "Ferrocast-Box.png", {}, "FERROCAST", {}, "GUITAR AMP", C (0xff24262b), C (0xff0a0b0d), C (0xffe5392e), C (0xffd4dae0), motifs::ampGrille },
        { "KVL-Bundle-FX-Box.png", "KVL", "BUNDLE", "FX", "EFFECTS BUNDLE", C (0xff1c2128), C (0xff08090c), C (0xffff792b), C (0xffffb26b), motifs::threeRings },
        { "KVL-LevelScope-Box.png", "KVL", "LEVELSCOPE", {}, "METERING", C (0xff0b2024), C (0xff040a0c), C (0xff2ee6c8), C (0xff9afff0), motifs::meterBars },
        { "KVL-Orvane-Box.png", "KVL", "ORVANE", {}, "EFFECT PLUG-IN", C (0xff0c1c3a), C (0xff04070f), C (0xff3fa9ff), C (0xff9ef2ff), motifs::orbits },
        { "KVL-Pellum-Box.png", "KVL", "PELLUM", {}, "EFFECT PLUG-IN", C (0xff0b2a20), C (0xff030a08), C (0xff3ee89a), C (0xffd2ff5e), motifs::dotField },
        { "KVL-Quirra-Box.png", "KVL", "QUIRRA", {}, "EFFECT PLUG-IN", C (0xff2e0b22), C (0xff0b0309), C (0xffff4f9a), C (0xffffb347), motifs::ribbon },
        { "Solenne-Box.png", {}, "SOLENNE", {}, "SYNTHESIZER", C (0xff2c1446), C (0xff09040f), C (0xffffb03a), C (0xffff5e7e), motifs::sunset },
        { "Velmira-Box.png", {}, "VELMIRA", {}, "VIRTUAL INSTRUMENT", C (0xff23123d), C (0xff07040d), C (0xffb57bff), C (0xffff6fb5), motifs::silkWaves },
        { "Velmira-FX-Box.png", {}, "VELMIRA", "FX", "EFFECT PLUG-IN", C (0xff141a3a), C (0xff05060d), C (0xffb57bff), C (0xff55d8ff), motifs::effectKnob },
    };
}
} // namespace kvl::art
