// Bounds on subtitle scripts before libass: resolution, style values, override tags, event text.
#include "zhandler/subbounds.h"

#include <ass/ass.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zh {

// Opening of an override block that turns off edge blur, blur, border and shadow and sets both
// scales to 100. It is left unclosed because subbounds_plain appends its own \fs value and the
// closing '}'.
const char SUBBOUNDS_PLAIN_MARK[] = "{\\be0\\blur0\\bord0\\shad0\\fscx100\\fscy100";

namespace {

// ---- numbers as libass reads them, without the C library's locale ----

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number (spaces, sign, digits, fraction, exponent) at s[*i]; moves *i past it.
// False, *i unchanged, when there is none.
bool read_number(const std::string& s, size_t* i, double* out, bool* signed_out = nullptr) {
    // Spaces and tabs before the number are skipped, but not those after it. p is only written
    // back to *i when a number is found.
    size_t p = *i;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
        p++;
    bool neg = false, sign = false;
    // A sign with no digits after it fails the read, because digits stays false.
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        neg = s[p] == '-';
        sign = true;
        p++;
    }
    double v = 0;
    bool digits = false;
    while (p < s.size() && is_digit(s[p])) {
        v = v * 10 + (s[p] - '0');
        digits = true;
        p++;
    }
    // A fraction with no integer part, such as ".5", counts as a number. "5." reads as 5 and
    // consumes the '.'.
    if (p < s.size() && s[p] == '.') {
        double scale = 0.1;
        p++;
        while (p < s.size() && is_digit(s[p])) {
            v += (s[p] - '0') * scale;
            scale *= 0.1;
            digits = true;
            p++;
        }
    }
    if (!digits)
        return false;
    // The exponent is only taken when a digit follows the 'e' or its sign. So "3e" or "3e+" reads
    // as 3 and leaves *i on the 'e', and "2.5e-1x" reads 0.25 and stops at 'x'.
    if (p + 1 < s.size() && (s[p] == 'e' || s[p] == 'E') &&
        (is_digit(s[p + 1]) ||
         ((s[p + 1] == '+' || s[p + 1] == '-') && p + 2 < s.size() && is_digit(s[p + 2])))) {
        size_t q = p + 1;
        bool eneg = false;
        if (s[q] == '+' || s[q] == '-')
            eneg = s[q++] == '-';
        int e = 0;
        while (q < s.size() && is_digit(s[q])) {
            // Capping the exponent at 400 stops e from overflowing an int on a long run of digits.
            // 10^400 already overflows a double, and the check below catches that.
            e = std::min(e * 10 + (s[q] - '0'), 400);
            q++;
        }
        v *= std::pow(10.0, eneg ? -e : e);
        p = q;
    }
    // An overflowed magnitude becomes 1e300 before the sign is applied, so "-1e999" reads as
    // -1e300.
    if (!std::isfinite(v))
        v = 1e300;
    *out = neg ? -v : v;
    // signed_out tells whether a sign was written. \fs uses it to tell a relative step from an
    // absolute size.
    if (signed_out)
        *signed_out = sign;
    *i = p;
    return true;
}

// A number as text: integers as such, else three decimals at most; '.' whatever the locale.
std::string format_number(double v) {
    // The value is rounded to thousandths first. For example, 12.3456 gives k = 12346, written
    // "12.346"; 2.5 gives 2500, written "2.5" once the trailing zeros are dropped.
    const long long k = std::llround(v * 1000.0);
    std::string out = k < 0 ? "-" : "";
    // The magnitude is negated in unsigned arithmetic, so even the most negative k converts
    // without signed overflow.
    const unsigned long long a =
        k < 0 ? 0ull - static_cast<unsigned long long>(k) : static_cast<unsigned long long>(k);
    out += std::to_string(a / 1000);
    unsigned frac = static_cast<unsigned>(a % 1000);
    if (frac) {
        // The three digits are hundreds, tens and units of the thousandths. A frac of 50 becomes
        // "050", then "05" after trimming, giving for example "3.05".
        char digits[4] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                          static_cast<char>('0' + frac % 10), 0};
        std::string f = digits;
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        out += "." + f;
    }
    return out;
}

// The integer libass reads from a header or field value (saturated).
long long read_int(const std::string& s) {
    // Reading stops at the first non-digit, so "640.7" reads 640 and "abc" reads 0. Digits
    // saturate at 10^12 so a long run cannot overflow.
    size_t p = 0;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
        p++;
    bool neg = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        neg = s[p++] == '-';
    long long v = 0;
    while (p < s.size() && is_digit(s[p])) {
        v = std::min(v * 10 + (s[p] - '0'), 1000000000000LL);
        p++;
    }
    return neg ? -v : v;
}

// Replaces the number in `field` (a whole header or event field) by its value clamped to
// [lo, hi]; the field stays as it is when the value is within. True when it changed.
bool clamp_field(std::string* field, double lo, double hi) {
    // The number is read from the start of the field. When the field is replaced, any text after
    // the number goes with it, so " 5000px" with hi 1000 becomes "1000".
    size_t i = 0;
    double v = 0;
    // A field with no leading number is left as it is and reports no change.
    if (!read_number(*field, &i, &v))
        return false;
    const double c = std::min(std::max(v, lo), hi);
    if (c == v)
        return false;
    *field = format_number(c);
    return true;
}

// Splits at sep into at most max_parts pieces, and the last piece keeps the rest with its
// separators. split("a,b,c", ',', 2) gives "a" and "b,c". The result always has at least one
// piece; an empty string gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep, size_t max_parts) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < max_parts) {
        size_t k = s.find(sep, start);
        if (k == std::string::npos)
            break;
        parts.push_back(s.substr(start, k - start));
        start = k + 1;
    }
    parts.push_back(s.substr(start));
    return parts;
}

// Tabs and spaces go from both ends, but a carriage return only from the end.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        b--;
    return s.substr(a, b - a);
}

// Returns false before calling compare when word would run past the end of s, including when at is
// beyond s.
bool starts_with(const std::string& s, size_t at, const char* word) {
    const size_t n = strlen(word);
    return s.size() >= at + n && s.compare(at, n, word) == 0;
}

// Leading '*' characters are stripped from the name, which is then matched exactly, case included.
// Failing that, "Default" is used, then the first style. With no styles at all, a
// default-constructed Style comes back; it is static so the returned reference outlives the call.
const ScriptBounds::Style& style_of(const ScriptBounds& b, const std::string& name) {
    static const ScriptBounds::Style fallback;
    std::string n = name;
    while (!n.empty() && n[0] == '*')
        n.erase(0, 1);
    for (const auto& s : b.styles)
        if (s.name == n)
            return s;
    for (const auto& s : b.styles)
        if (s.name == "Default")
            return s;
    return b.styles.empty() ? fallback : b.styles.front();
}

// ---- the walk over an event's text ----

struct Look {
    // The values in effect at the current point of the text: font size, scales in percent, border,
    // shadow, blur and spacing. glyph and bound_drawing read them to estimate covered area.
    double size, sx, sy, border, shadow, blur, spacing;
};

// Walks one event's text once, copying it into out_ while clamping tag numbers, tracking the look
// that each glyph's cost uses, and gathering drawing commands. After run, changed and cost hold
// the results. It keeps references to the bounds and the style, so both must outlive the walk, and
// new font names are added to the bounds it was given.
class TextWalk {
  public:
    TextWalk(ScriptBounds& b, const ScriptBounds::Style& st) : b_(b), style_(st) {
        W = b.play_w;
        H = b.play_h;
        // M, the longer side of the play area, scales the limits on positions, clips and drawing
        // coordinates.
        M = std::max(W, H);
        reset(st);
    }

    // Bounds `in` into the returned text; `changed` tells whether anything differs.
    std::string run(const std::string& in) {
        in_ = &in;
        out_.clear();
        out_.reserve(in.size());
        size_t i = 0;
        while (i < in.size()) {
            // Any drawing run gathered so far is closed before the block, because the block may
            // change the drawing level.
            if (in[i] == '{') {
                end_drawing();
                i = block(i + 1);
                continue;
            }
            // While a drawing level is set, text between blocks is drawing commands, not glyphs.
            if (drawing_ > 0) {
                i = drawing_text(i);
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(in[i]);
            // Only bytes that start a UTF-8 character add cost, so a multibyte character counts
            // once; every byte is still copied.
            if ((c & 0xc0) != 0x80)
                glyph();
            out_ += in[i++];
        }
        // A drawing run with no block after it is bounded and written out here.
        end_drawing();
        return out_;
    }

    // Set whenever the output text differs from the input.
    bool changed = false;
    double cost = 0; // area covered, in script units squared

  private:
    void reset(const ScriptBounds::Style& st) {
        // Blur starts at 0 because the style record carries none. \r comes back here to restore
        // the style's values.
        look_ = Look{st.size, st.scale_x, st.scale_y, st.border, st.shadow, 0, st.spacing};
    }

    void glyph() {
        // s approximates the side of one glyph's box. With size 20, scales 100, border 2, no blur
        // and shadow 3, s = 20 + 4 + 0 + 3 = 27, so zero spacing adds 729.
        const double s = look_.size * std::max(look_.sx, look_.sy) / 100 + 2 * look_.border + 3 * look_.blur +
                         std::fabs(look_.shadow);
        // Spacing widens the line libass composes the glyphs into.
        cost += s * (s + std::fabs(look_.spacing));
    }

    // Sets a value the text asks for; inside \t the animation reaches it, so the larger counts.
    void set(double* field, double v) { *field = t_depth_ > 0 ? std::max(*field, v) : v; }

    // A numeric tag: clamps the number after `name` (at in[at]) into [lo, hi]. Returns the index
    // after it; *value gets the clamped value. Without a number, nothing is written and false.
    bool number_tag(size_t* i, const char* name, double lo, double hi, double* value, bool* rel = nullptr) {
        // The tag name must already match at in[*i]. A value within bounds has its original
        // characters copied unchanged, so untouched text stays byte for byte the same; otherwise
        // the clamped value is formatted. "\bord500" with hi 90 becomes "\bord90".
        const std::string& in = *in_;
        size_t p = *i + strlen(name);
        double v = 0;
        if (!read_number(in, &p, &v, rel))
            return false;
        const double c = std::min(std::max(v, lo), hi);
        out_ += '\\';
        out_ += name;
        if (c == v) {
            out_.append(in, *i + strlen(name), p - *i - strlen(name));
        } else {
            out_ += format_number(c);
            changed = true;
        }
        *value = c;
        *i = p;
        return true;
    }

    // Arguments of a tag in parentheses, from in[open] (the '('), up to ')' or the block's end.
    size_t paren_args(size_t open, std::vector<std::string>* args) {
        // close stops at ')' or at '}', so an unclosed parenthesis ends with its block. At most 64
        // arguments are split out, and the last keeps any further commas.
        const std::string& in = *in_;
        size_t close = open + 1;
        while (close < in.size() && in[close] != ')' && in[close] != '}')
            close++;
        *args = split(in.substr(open + 1, close - open - 1), ',', 64);
        return close;
    }

    // Clamps the drawing commands `d` (numbers alternate x, y) to +-limit; adds its area to cost.
    std::string bound_drawing(const std::string& d, double limit, double scale, bool count) {
        // A number is only tried where a character could start one. Command letters and spaces are
        // copied as they are. The x/y alternation runs over every number regardless of the command
        // before it.
        std::string out;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool any = false, is_y = false;
        size_t i = 0;
        while (i < d.size()) {
            double v = 0;
            size_t p = i;
            // A lone '-', '+' or '.' fails the read and is copied as a single character.
            if ((is_digit(d[i]) || d[i] == '-' || d[i] == '+' || d[i] == '.') && read_number(d, &p, &v)) {
                const double c = std::min(std::max(v, -limit), limit);
                if (c == v) {
                    out.append(d, i, p - i);
                } else {
                    out += format_number(c);
                    changed = true;
                }
                if (is_y) {
                    y0 = any ? std::min(y0, c) : c;
                    y1 = any ? std::max(y1, c) : c;
                    any = true;
                } else {
                    x0 = any ? std::min(x0, c) : c;
                    x1 = any ? std::max(x1, c) : c;
                }
                is_y = !is_y;
                i = p;
            } else {
                out += d[i++];
            }
        }
        // The bounding box of all points is taken from drawing units to script units through scale
        // and the current scales, with border, blur and shadow added to each side. A 100 by 50 box
        // at scale 1 with scales 100 and no edges adds 5000.
        if (count && any) {
            const double e = 2 * look_.border + 3 * look_.blur + std::fabs(look_.shadow);
            cost += ((x1 - x0) * look_.sx / 100 / scale + e) * ((y1 - y0) * look_.sy / 100 / scale + e);
        }
        return out;
    }

    // Drawing commands between blocks while \p is on: bounded, collected until the next block.
    size_t drawing_text(size_t i) {
        const std::string& in = *in_;
        // Everything up to the next '{' is gathered, so one drawing split by nothing but text is
        // bounded as a single run.
        size_t end = in.find('{', i);
        if (end == std::string::npos)
            end = in.size();
        drawing_run_ += in.substr(i, end - i);
        return end;
    }

    void end_drawing() {
        if (drawing_run_.empty())
            return;
        // At drawing level p, coordinates are divided by 2^(p-1). For \p3 the scale is 4 and the
        // limit 8*M drawing units, still 2*M on screen.
        const double scale = std::ldexp(1.0, drawing_ - 1);
        out_ += bound_drawing(drawing_run_, 2 * M * scale, scale, true);
        drawing_run_.clear();
    }

    // One override block from in[i] (after '{'); returns the index after its '}'.
    size_t block(size_t i) {
        const std::string& in = *in_;
        out_ += '{';
        t_depth_ = 0;
        while (i < in.size() && in[i] != '}') {
            if (in[i] == ')' && t_depth_ > 0) {
                t_depth_--;
                out_ += in[i++];
                continue;
            }
            if (in[i] != '\\') {
                out_ += in[i++];
                continue;
            }
            i = tag(i + 1);
        }
        t_depth_ = 0;
        if (i < in.size()) {
            out_ += '}';
            i++;
        }
        return i;
    }

    // One tag from in[i] (after its '\'); returns the index after it.
    size_t tag(size_t i) {
        const std::string& in = *in_;
        double v = 0;
        bool rel = false;
        // Border and blur limits follow the play height, as do shadow limits: with H = 720,
        // borders go up to 90 and shadows to plus or minus 180.
        const double bmax = H / 8, smax = H / 4;
        // Longer names first where one is the start of another.
        if (starts_with(in, i, "t(") || starts_with(in, i, "t (")) {
            const size_t open = in.find('(', i);
            // The nested \t is consumed up to its matching ')' or the block's end and never
            // written.
            if (t_depth_ > 0) {
                // A \t inside a \t means nothing; its text (with its own nesting) is left out.
                size_t p = open + 1;
                int depth = 1;
                while (p < in.size() && in[p] != '}' && depth > 0) {
                    depth += in[p] == '(' ? 1 : in[p] == ')' ? -1 : 0;
                    p++;
                }
                changed = true;
                return p;
            }
            // Only "\t(" is copied. Its arguments are then walked as tags in this block, with set
            // keeping the larger value, until the matching ')' in block lowers the depth.
            t_depth_++;
            out_ += '\\';
            out_.append(in, i, open + 1 - i);
            return open + 1;
        }
        // A name not followed by '' after optional spaces stops this search, and the tag falls
        // through to the later checks.
        for (const char* name : {"pos", "move", "org", "iclip", "clip"}) {
            if (!starts_with(in, i, name))
                continue;
            size_t open = i + strlen(name);
            while (open < in.size() && in[open] == ' ')
                open++;
            if (open >= in.size() || in[open] != '(')
                break;
            std::vector<std::string> args;
            const size_t close = paren_args(open, &args);
            // True for "clip" and "iclip", the names here that end in 'p' other than "pos".
            const bool clip = name[strlen(name) - 1] == 'p' && strcmp(name, "pos") != 0;
            // Four arguments are a rectangle, with each corner coordinate clamped to [-M, 2M].
            if (clip && args.size() == 4) {
                for (auto& a : args)
                    changed |= clamp_field(&a, -M, 2 * M);
            } else if (clip) {
                const double scale =
                    args.size() == 2
                        ? std::ldexp(1.0,
                                     static_cast<int>(std::min(std::max(read_int(args[0]), 1LL), 16LL)) - 1)
                        : 1.0;
                if (args.size() == 2)
                    changed |= clamp_field(&args[0], 1, 16);
                args.back() = bound_drawing(args.back(), 2 * M * scale, scale, false);
            } else {
                // \pos and \org take two coordinates and \move four; any further \move arguments
                // are kept as they are.
                const size_t coords = strcmp(name, "move") == 0 ? 4 : 2;
                for (size_t k = 0; k < args.size() && k < coords; k++)
                    changed |= clamp_field(&args[k], -8 * M, 8 * M);
            }
            out_ += '\\';
            out_.append(in, i, open + 1 - i);
            for (size_t k = 0; k < args.size(); k++)
                out_ += (k ? "," : "") + args[k];
            // With no ')', the arguments are written without one and the returned index points at
            // the '}' or the end.
            if (close < in.size() && in[close] == ')') {
                out_ += ')';
                return close + 1;
            }
            return close;
        }
        struct Numeric {
            const char* name;
            double lo, hi;
            double* field;
        };
        // Separate x and y border and shadow copies start from the current look. The combined
        // border takes the larger side and the combined shadow the larger magnitude, so an uneven
        // \xbord still counts in full.
        double unused = 0, border_x = look_.border, border_y = look_.border, shadow_x = look_.shadow,
               shadow_y = look_.shadow;
        // Entries aimed at unused only clamp the text and do not change the cost estimate.
        const Numeric numeric[] = {
            {"xbord", 0, bmax, &border_x},
            {"ybord", 0, bmax, &border_y},
            {"xshad", -smax, smax, &shadow_x},
            {"yshad", -smax, smax, &shadow_y},
            {"fscx", 0, 100000, &look_.sx},
            {"fscy", 0, 100000, &look_.sy},
            {"fsp", -W, W, &look_.spacing},
            {"fax", -2, 2, &unused},
            {"fay", -2, 2, &unused},
            {"bord", 0, bmax, &look_.border},
            {"shad", -smax, smax, &look_.shadow},
            {"blur", 0, bmax, &look_.blur},
            {"be", 0, 20, &unused},
            {"pbo", -2 * H, 2 * H, &unused},
        };
        for (const auto& n : numeric) {
            if (!starts_with(in, i, n.name))
                continue;
            size_t p = i;
            const double before = *n.field;
            // A tag with no number, such as a bare "\bord", falls through to the plain copy at the
            // end.
            if (!number_tag(&p, n.name, n.lo, n.hi, &v))
                break; // no value: copied as it is
            *n.field = before;
            set(n.field, v);
            if (n.field == &border_x || n.field == &border_y)
                set(&look_.border, std::max(border_x, border_y));
            if (n.field == &shadow_x || n.field == &shadow_y)
                set(&look_.shadow, std::max(std::fabs(shadow_x), std::fabs(shadow_y)));
            // \be counts as blur of half its value when that is more than the current blur.
            if (strcmp(n.name, "be") == 0)
                set(&look_.blur, std::max(look_.blur, v / 2));
            return p;
        }
        // \fs followed by a number; "fsp" is in the table, and "fsc" without x or y falls through
        // to the plain copy.
        if (starts_with(in, i, "fs") && !starts_with(in, i, "fsp") && !starts_with(in, i, "fsc")) {
            size_t p = i + 2, q = p;
            if (read_number(in, &q, &v, &rel)) {
                // A signed value is a relative step of tenths: size 20 with "\fs+5" gives 20 * 1.5
                // = 30.
                if (rel) {
                    const double now = look_.size * (1 + v / 10);
                    if (now > H) {
                        // Relative steps could double the size again and again: written as the bound.
                        out_ += "\\fs" + format_number(H);
                        changed = true;
                        set(&look_.size, H);
                        return q;
                    }
                    out_ += "\\fs";
                    out_.append(in, p, q - p);
                    // A step that brings the size to zero or below leaves the tracked size as it
                    // was.
                    if (now > 0)
                        set(&look_.size, now);
                    return q;
                }
                size_t r = i;
                // The absolute size is only bounded above. A size of zero or less falls back to
                // the style's size for cost, as libass does for non-positive sizes. The read
                // always succeeds here because the same position was just read.
                number_tag(&r, "fs", -1e300, H, &v);
                set(&look_.size, v > 0 ? v : style_.size);
                return r;
            }
        }
        // "\p" with a number sets the drawing level, clamped to 0..16, after closing the run drawn
        // at the old level. A fraction such as 2.5 gives level 2.
        if (in.compare(i, 1, "p") == 0 && !starts_with(in, i, "pos") && !starts_with(in, i, "pbo")) {
            size_t p = i;
            if (number_tag(&p, "p", 0, 16, &v)) {
                end_drawing();
                drawing_ = static_cast<int>(v);
                return p;
            }
        }
        // \r resets the look to the named style, or to the event's own style when no name is
        // given. Inside \t there is no reset. The tag is then copied by the code below.
        if (in.compare(i, 1, "r") == 0) {
            size_t e = i + 1;
            while (e < in.size() && in[e] != '\\' && in[e] != '}' && in[e] != ')')
                e++;
            const std::string name = trim(in.substr(i + 1, e - i - 1));
            if (t_depth_ == 0)
                reset(name.empty() ? style_ : style_of(b_, name));
        }
        if (in.compare(i, 2, "fn") == 0) {
            size_t e = i + 2;
            while (e < in.size() && in[e] != '\\' && in[e] != '}')
                e++;
            // Every font name is looked up and kept open by libass: a script names a few.
            const std::string name = trim(in.substr(i + 2, e - i - 2));
            // font_names is shared across all events of the bounds, so the limit counts distinct
            // names over the whole script. Once it is full, a new name's tag is dropped, while
            // names already known pass.
            if (std::find(b_.font_names.begin(), b_.font_names.end(), name) == b_.font_names.end()) {
                if (b_.font_names.size() >= SUBTITLE_MAX_FONT_NAMES) {
                    changed = true;
                    return e;
                }
                b_.font_names.push_back(name);
            }
        }
        // Any other tag: copied up to the next one.
        out_ += '\\';
        size_t e = i;
        // Inside \t a ')' also ends the tag, so block sees it and lowers the depth.
        while (e < in.size() && in[e] != '\\' && in[e] != '}' && !(t_depth_ > 0 && in[e] == ')'))
            e++;
        out_.append(in, i, e - i);
        return e;
    }

    ScriptBounds& b_;
    const ScriptBounds::Style& style_;
    double W, H, M;
    Look look_{};
    // t_depth_ is the \t nesting in the current block. drawing_ is the current \p level, which
    // carries from block to block within the event.
    int t_depth_ = 0, drawing_ = 0;
    // Set by run and only valid while it runs.
    const std::string* in_ = nullptr;
    std::string out_, drawing_run_;
};

// ASCII case-insensitive equality. Strings of different lengths never match.
bool same_name(const std::string& a, const char* b) {
    if (a.size() != strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The fields of an event as libass reads them from the names of a Format line of events.
void set_event_format(ScriptBounds* b, const std::string& names) {
    // Positions follow an event chunk: ReadOrder and Layer, then the Format names from the fourth
    // onward. The usual Format gives ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV,
    // Effect, Text, so Text is field 8, Style 2 and the margins 4 to 6.
    std::vector<std::string> fields = {"ReadOrder", "Layer"};
    const std::vector<std::string> all = split(names, ',', 64);
    for (size_t k = 3; k < all.size(); k++)
        fields.push_back(trim(all[k]));
    auto find = [&](const char* name) {
        for (size_t k = 0; k < fields.size(); k++)
            if (same_name(fields[k], name))
                return static_cast<int>(k);
        return -1;
    };
    b->text_field = find("Text");
    // The text takes the rest of the chunk, so only fields before it are split out. Any other
    // field, or any field when there is no Text, gives -1.
    auto before_text = [&](const char* name) {
        const int k = find(name);
        return b->text_field >= 0 && k < b->text_field ? k : -1;
    };
    b->style_field = before_text("Style");
    b->margin_l = before_text("MarginL");
    b->margin_r = before_text("MarginR");
    b->margin_v = before_text("MarginV");
}

// Cuts text to at most max bytes, on a character boundary and before an unclosed block.
void cut_text(std::string* text, size_t max) {
    // n moves back from max until it lands on a byte that starts a character. Then a '{' left
    // without its '}' is dropped along with everything after it.
    if (text->size() <= max)
        return;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>((*text)[n]) & 0xc0) == 0x80)
        n--;
    text->resize(n);
    const size_t open = text->rfind('{');
    if (open != std::string::npos && text->find('}', open) == std::string::npos)
        text->resize(open);
}

} // namespace

// out is reset, and the header is split into lines that keep their own endings, so lines left
// alone join back byte for byte.
std::string subbounds_header(const std::string& header, ScriptBounds* out) {
    *out = ScriptBounds{};
    // Lines, each with its own line end kept.
    std::vector<std::string> lines;
    for (size_t start = 0; start < header.size();) {
        size_t nl = header.find('\n', start);
        size_t end = nl == std::string::npos ? header.size() : nl + 1;
        lines.push_back(header.substr(start, end - start));
        start = end;
    }
    auto body = [](const std::string& l) {
        size_t n = l.size();
        while (n > 0 && (l[n - 1] == '\n' || l[n - 1] == '\r'))
            n--;
        return l.substr(0, n);
    };
    auto ending = [&](const std::string& l) { return l.substr(body(l).size()); };
    // section follows the last section line; "Styles" anywhere in it covers the v4 and v4+ style
    // sections alike.
    enum { OTHER, INFO, STYLES, EVENTS } section = OTHER;
    long long res_x = 0, res_y = 0;
    int info_end = -1;
    std::vector<int> res_lines;
    std::vector<std::string> format;
    // Each style line with the field names of the Format line before it.
    std::vector<std::pair<int, std::vector<std::string>>> style_lines;
    for (size_t k = 0; k < lines.size(); k++) {
        const std::string l = trim(body(lines[k]));
        if (!l.empty() && l[0] == '[') {
            // info_end is the first section line after the first [Script Info], where new PlayRes
            // lines go.
            if (section == INFO && info_end < 0)
                info_end = static_cast<int>(k);
            section = l == "[Script Info]"                    ? INFO
                      : l.find("Styles") != std::string::npos ? STYLES
                      : l == "[Events]"                       ? EVENTS
                                                              : OTHER;
            continue;
        }
        // Events are bounded one by one (subbounds_event); those left in the header are lines the
        // demuxer could not read as events (a damaged time) and stay out of it.
        if (l.size() >= 9 && same_name(l.substr(0, 9), "Dialogue:")) {
            lines[k].clear();
            continue;
        }
        // The keys are case-sensitive and must start the trimmed line. When a key repeats, the
        // last value read wins.
        if (section == INFO && starts_with(l, 0, "PlayResX:")) {
            res_x = read_int(l.substr(9));
            res_lines.push_back(static_cast<int>(k));
        } else if (section == INFO && starts_with(l, 0, "PlayResY:")) {
            res_y = read_int(l.substr(9));
            res_lines.push_back(static_cast<int>(k));
        } else if (section == INFO &&
                   (starts_with(l, 0, "LayoutResX:") || starts_with(l, 0, "LayoutResY:"))) {
            // A LayoutRes value is only clamped when it is nonzero. It is rewritten with one space
            // after the colon and the original line end.
            std::string v = l.substr(11);
            if (read_int(v) != 0 && clamp_field(&v, SUBTITLE_MIN_PLAY_RES, SUBTITLE_MAX_PLAY_RES))
                lines[k] = l.substr(0, 11) + " " + v + ending(lines[k]);
        } else if (section == STYLES && starts_with(l, 0, "Format:")) {
            format.clear();
            for (const auto& f : split(l.substr(7), ',', 64))
                format.push_back(trim(f));
        } else if (section == EVENTS && starts_with(l, 0, "Format:")) {
            set_event_format(out, l.substr(7));
        } else if (section == STYLES && starts_with(l, 0, "Style:")) {
            // Style lines are kept with their Format and rewritten only after the resolution is
            // settled, because their bounds depend on it.
            style_lines.emplace_back(static_cast<int>(k), format);
        }
    }
    // A header that ends inside its info section puts the new lines after its last line.
    if (section == INFO && info_end < 0)
        info_end = static_cast<int>(lines.size());
    // The resolution libass takes: one side given sets the other (4:3, and 1280 for 1024).
    long long x = res_x, y = res_y;
    // PlayResX 640 alone gives y = 480. PlayResY 720 alone gives x = 960. With neither, 384 by 288
    // is taken.
    if (x <= 0 && y <= 0) {
        x = 384;
        y = 288;
    } else if (y <= 0) {
        y = x == 1280 ? 1024 : std::max(1LL, x * 3 / 4);
    } else if (x <= 0) {
        x = y == 1024 ? 1280 : std::max(1LL, y * 4 / 3);
    }
    const long long bx =
        std::min<long long>(std::max<long long>(x, SUBTITLE_MIN_PLAY_RES), SUBTITLE_MAX_PLAY_RES);
    const long long by =
        std::min<long long>(std::max<long long>(y, SUBTITLE_MIN_PLAY_RES), SUBTITLE_MAX_PLAY_RES);
    // Lines are only rewritten when the resolution taken falls outside the limits.
    if (bx != x || by != y) {
        // The first line's ending is reused so the added lines match the header's line ends.
        const std::string nl = lines.empty()                   ? "\n"
                               : ending(lines.front()).empty() ? "\n"
                                                               : ending(lines.front());
        const std::string lx = "PlayResX: " + std::to_string(bx) + nl,
                          ly = "PlayResY: " + std::to_string(by) + nl;
        // libass takes the last of each; every one is replaced by one pair at the end of the
        // first info section (lines are joined again below, so indexes stay).
        for (int k : res_lines)
            lines[k].clear();
        if (info_end < 0)
            lines.insert(lines.begin(), "[Script Info]" + nl + lx + ly);
        else if (static_cast<size_t>(info_end) < lines.size())
            lines[info_end] = lx + ly + lines[info_end];
        else
            lines.push_back(lx + ly);
        // Inserting at the front moves every later line down by one, so stored style line indexes
        // move too.
        if (info_end < 0)
            for (auto& st : style_lines)
                st.first++;
    }
    // The clamped play size here is what events are bounded against.
    out->play_w = static_cast<double>(bx);
    out->play_h = static_cast<double>(by);
    const double W = out->play_w, H = out->play_h;
    for (const auto& style_line : style_lines) {
        const int k = style_line.first;
        const std::vector<std::string>& format = style_line.second;
        auto field = [&](const char* name) {
            for (size_t f = 0; f < format.size(); f++)
                if (format[f] == name)
                    return static_cast<int>(f);
            return -1;
        };
        const int f_name = field("Name"), f_size = field("Fontsize"), f_sx = field("ScaleX"),
                  f_sy = field("ScaleY"), f_sp = field("Spacing"), f_out = field("Outline"),
                  f_sh = field("Shadow"), f_ml = field("MarginL"), f_mr = field("MarginR"),
                  f_mv = field("MarginV");
        const std::string l = body(lines[k]);
        const size_t colon = l.find(':');
        // The split is limited to the Format's field count so the last field keeps any commas.
        // With no Format, up to 64 fields are taken.
        std::vector<std::string> v = split(l.substr(colon + 1), ',', format.empty() ? 64 : format.size());
        bool changed = false;
        // Fields missing from the Format or the line are skipped.
        auto clamp = [&](int f, double lo, double hi) {
            if (f >= 0 && static_cast<size_t>(f) < v.size())
                changed |= clamp_field(&v[f], lo, hi);
        };
        // Returns def when the field is missing or does not start with a number.
        auto value = [&](int f, double def) {
            size_t i = 0;
            double d = def;
            if (f >= 0 && static_cast<size_t>(f) < v.size() && !read_number(v[f], &i, &d))
                d = def;
            return d;
        };
        // Font size is only bounded above. Scales here are percents up to 1000; the libass values
        // clamped later are fractions up to 10.
        clamp(f_size, -1e300, H);
        clamp(f_sx, 0, 1000);
        clamp(f_sy, 0, 1000);
        clamp(f_sp, -W, W);
        clamp(f_out, 0, H / 8);
        clamp(f_sh, 0, H / 4);
        clamp(f_ml, 0, W);
        clamp(f_mr, 0, W);
        clamp(f_mv, 0, H);
        // The record is built from the clamped values, so the walk starts from what libass will be
        // given.
        ScriptBounds::Style st;
        if (f_name >= 0 && static_cast<size_t>(f_name) < v.size())
            st.name = trim(v[f_name]);
        while (!st.name.empty() && st.name[0] == '*')
            st.name.erase(0, 1);
        st.size = value(f_size, 18);
        st.scale_x = value(f_sx, 100);
        st.scale_y = value(f_sy, 100);
        st.border = value(f_out, 2);
        st.shadow = value(f_sh, 3);
        st.spacing = value(f_sp, 0);
        out->styles.push_back(st);
        if (changed) {
            std::string joined = l.substr(0, colon + 1);
            for (size_t f = 0; f < v.size(); f++)
                joined += (f ? "," : "") + v[f];
            lines[k] = joined + ending(lines[k]);
        }
    }
    std::string result;
    result.reserve(header.size() + 64);
    for (const auto& l : lines)
        result += l;
    return result;
}

// Returns an OR of SUBBOUNDS_CUT, SUBBOUNDS_VALUES and SUBBOUNDS_PLAIN; 0 leaves the chunk
// untouched. The split stops at the text field so the text keeps its commas.
int subbounds_event(ScriptBounds& b, std::string* chunk) {
    if (b.text_field < 0)
        return 0; // libass takes no text from it
    std::vector<std::string> f = split(*chunk, ',', static_cast<size_t>(b.text_field) + 1);
    // A chunk with too few fields is passed on unchanged.
    if (f.size() < static_cast<size_t>(b.text_field) + 1)
        return 0;
    int change = 0;
    std::string& text = f[b.text_field];
    if (text.size() > SUBTITLE_MAX_TEXT_BYTES) {
        cut_text(&text, SUBTITLE_MAX_TEXT_BYTES);
        change |= SUBBOUNDS_CUT;
    }
    // Margin indexes are all below text_field, so they fall within f.
    bool margins = b.margin_l >= 0 && clamp_field(&f[b.margin_l], 0, b.play_w);
    margins |= b.margin_r >= 0 && clamp_field(&f[b.margin_r], 0, b.play_w);
    margins |= b.margin_v >= 0 && clamp_field(&f[b.margin_v], 0, b.play_h);
    if (margins)
        change |= SUBBOUNDS_VALUES;
    const std::string style = b.style_field >= 0 ? trim(f[b.style_field]) : "";
    TextWalk walk(b, style_of(b, style));
    std::string bounded = walk.run(text);
    if (walk.changed) {
        change |= SUBBOUNDS_VALUES;
        text.swap(bounded);
    }
    // Past SUBTITLE_MAX_SCREENS screens of estimated area, the bounded text is replaced by a plain
    // version of it.
    if (walk.cost > SUBTITLE_MAX_SCREENS * b.play_w * b.play_h) {
        text = subbounds_plain(b, style, text);
        change |= SUBBOUNDS_PLAIN;
    }
    // The chunk is rebuilt with commas, matching how it was split, only when something changed.
    if (change) {
        std::string joined;
        joined.reserve(chunk->size());
        for (size_t k = 0; k < f.size(); k++)
            joined += (k ? "," : "") + f[k];
        chunk->swap(joined);
    }
    return change;
}

std::string subbounds_plain(const ScriptBounds& b, const std::string& style, const std::string& text) {
    const ScriptBounds::Style& st = style_of(b, trim(style));
    // The size stays between 1 and a tenth of the play height: a style size of 100 at H = 720
    // gives 72. A size of zero or less uses 18.
    const double size = std::max(1.0, std::min(st.size > 0 ? st.size : 18.0, b.play_h / 10));
    // Characters of that size (with a little room) that cover the allowed area.
    const size_t max_chars =
        static_cast<size_t>(SUBTITLE_MAX_SCREENS * b.play_w * b.play_h / ((size + 2) * (size + 2)));
    std::string out = std::string(SUBBOUNDS_PLAIN_MARK) + "\\fs" + format_number(size) + "}";
    size_t chars = 0;
    int drawing = 0;
    for (size_t i = 0; i < text.size();) {
        // Blocks are dropped from the output. A '{' with no '}' drops the rest of the text.
        if (text[i] == '{') {
            const size_t close = text.find('}', i);
            const std::string block =
                text.substr(i, close == std::string::npos ? std::string::npos : close - i);
            // Drawings are left out with their tags; the drawing scale is all that is looked at.
            for (size_t p = block.find("\\p"); p != std::string::npos; p = block.find("\\p", p + 2)) {
                size_t q = p + 2;
                double v = 0;
                if (q < block.size() && is_digit(block[q]) && read_number(block, &q, &v))
                    drawing = static_cast<int>(v);
            }
            i = close == std::string::npos ? text.size() : close + 1;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Only bytes that start a character count. Drawing characters count toward the limit too,
        // though they are not written.
        if ((c & 0xc0) != 0x80 && ++chars > max_chars)
            break;
        if (!drawing)
            out += text[i];
        i++;
    }
    return out;
}

// The header is bounded and given to libass. Then what libass parsed is bounded again and the
// style records are rebuilt from the track. Each event is bounded before it is passed on with its
// timing. Returns the OR of every event's change flags.
int subbounds_fill_track(ASS_Track* t, const std::string& header, const std::vector<SubEvent>& events,
                         ScriptBounds* bounds) {
    std::string h = subbounds_header(header, bounds);
    // An empty header is not passed to libass.
    if (!h.empty())
        ass_process_codec_private(t, &h[0], static_cast<int>(h.size()));
    // The check that drops events with a repeated ReadOrder is turned off, so each bounded chunk
    // goes in.
    ass_set_check_readorder(t, 0);
    // What libass made of the header is bounded once more, whatever form the header took (a
    // damaged one may name its fields in any order, or repeat its sections).
    const double W = bounds->play_w, H = bounds->play_h;
    // The clamped play size is written back, whatever resolution libass took from the header.
    t->PlayResX = static_cast<int>(W);
    t->PlayResY = static_cast<int>(H);
    // With no event format on the track, the usual field list is used.
    set_event_format(bounds, t->event_format ? t->event_format
                                             : "Layer, Start, End, Style, Name, MarginL, MarginR, "
                                               "MarginV, Effect, Text");
    bounds->styles.clear();
    auto clamp = [](double* v, double lo, double hi) {
        if (!(*v >= lo)) // also NaN
            *v = lo;
        if (*v > hi)
            *v = hi;
    };
    auto clamp_int = [](int* v, int lo, int hi) { *v = std::min(std::max(*v, lo), hi); };
    for (int k = 0; k < t->n_styles; k++) {
        ASS_Style& st = t->styles[k];
        clamp(&st.FontSize, 0, H);
        // libass keeps scales as fractions, so 10 is 1000 percent.
        clamp(&st.ScaleX, 0, 10);
        clamp(&st.ScaleY, 0, 10);
        clamp(&st.Spacing, -W, W);
        clamp(&st.Outline, 0, H / 8);
        clamp(&st.Shadow, 0, H / 4);
        clamp(&st.Blur, 0, H / 8);
        clamp_int(&st.MarginL, 0, static_cast<int>(W));
        clamp_int(&st.MarginR, 0, static_cast<int>(W));
        clamp_int(&st.MarginV, 0, static_cast<int>(H));
        ScriptBounds::Style s;
        s.name = st.Name ? st.Name : "";
        s.size = st.FontSize;
        // The scales go back to percent, the unit the walk's \fscx and \fscy use.
        s.scale_x = st.ScaleX * 100;
        s.scale_y = st.ScaleY * 100;
        s.border = st.Outline;
        s.shadow = st.Shadow;
        s.spacing = st.Spacing;
        bounds->styles.push_back(s);
    }
    int change = 0;
    for (const auto& e : events) {
        // Each chunk is bounded in a copy because the events are const.
        std::string c = e.chunk;
        change |= subbounds_event(*bounds, &c);
        ass_process_chunk(t, &c[0], static_cast<int>(c.size()), e.start_ms, e.duration_ms);
    }
    return change;
}

} // namespace zh
