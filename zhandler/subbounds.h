// Bounds on what a subtitle script may ask of libass. Scripts are outside input: a tiny PlayResY
// turns an ordinary \fs400 into glyphs of a hundred thousand pixels, and one event can carry
// megabytes of text or thousands of nested \t. Before libass sees a header or an event, its
// values are brought into what a screen of the script's own resolution can show (and so of any
// output size, which libass scales to), and an event whose text would cover many screens is
// drawn plainly. Values within the bounds pass byte for byte, so ordinary scripts look the same.
// No SDL and no playback state: the engine, the tests and the fuzz target use it alike.
#ifndef VELMO_ZHANDLER_SUBBOUNDS_H
#define VELMO_ZHANDLER_SUBBOUNDS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "zhandler/subfile.h"

struct ass_track;

namespace zh {

// Bytes of one event's text (override tags included) at most.
constexpr size_t SUBTITLE_MAX_TEXT_BYTES = 4096;
// PlayResX/PlayResY a script may set (outside: brought into the range).
constexpr int SUBTITLE_MIN_PLAY_RES = 16;
constexpr int SUBTITLE_MAX_PLAY_RES = 16384;
// Font names the \fn tags of one script may bring in (further ones are left out).
constexpr size_t SUBTITLE_MAX_FONT_NAMES = 64;
// Area one event's glyphs and drawings may cover, in screens of the script's resolution.
constexpr double SUBTITLE_MAX_SCREENS = 4.0;

// What the events of a script are bounded against: its resolution and its styles' values.
struct ScriptBounds {
    struct Style {
        std::string name;
        double size = 18, scale_x = 100, scale_y = 100, border = 2, shadow = 3, spacing = 0;
    };
    double play_w = 384, play_h = 288;
    std::vector<Style> styles;
    // Where an event's fields are: libass reads an event after its ReadOrder and Layer by the
    // script's Format line of events (from its fourth name on), the text taking the rest.
    int style_field = 2, margin_l = 4, margin_r = 5, margin_v = 6, text_field = 8; // -1: none
    std::vector<std::string> font_names;                                           // named by \fn so far
};

// What bounding an event changed.
enum SubBoundsChange {
    SUBBOUNDS_CUT = 1,    // the text was longer than SUBTITLE_MAX_TEXT_BYTES
    SUBBOUNDS_VALUES = 2, // a value or a nested \t was out of bounds
    SUBBOUNDS_PLAIN = 4,  // too costly: drawn without effects (subbounds_plain)
};

// Bounds the header (script info and styles) of a script; fills `out` for its events.
std::string subbounds_header(const std::string& header, ScriptBounds* out);

// Bounds one event as libass takes it ("ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,
// Effect,Text") in place; returns the SubBoundsChange bits of what changed (0: nothing).
int subbounds_event(ScriptBounds& b, std::string* chunk);

// The text of an event (the Text field alone) without its costly effects: no override tags and
// drawings, no border, shadow or blur, at most the style's size and a tenth of the screen, and no
// more characters than fit SUBTITLE_MAX_SCREENS. Starts with SUBBOUNDS_PLAIN_MARK.
std::string subbounds_plain(const ScriptBounds& b, const std::string& style, const std::string& text);
extern const char SUBBOUNDS_PLAIN_MARK[];

// Gives libass's track `t` the header and events, bounded; `bounds` gets the script's bounds.
// Returns the SubBoundsChange bits of all the events.
int subbounds_fill_track(struct ass_track* t, const std::string& header, const std::vector<SubEvent>& events,
                         ScriptBounds* bounds);

} // namespace zh

#endif // VELMO_ZHANDLER_SUBBOUNDS_H
