#!/usr/bin/env python3
"""Writes every skin picture and icon of the player, the skin table and its README.

    python3 res/tools/gen_skins.py            # rewrites res/skin/*.svg, res/icons/*.svg,
                                              # res/values/skin.xml and res/skin/README.md
    python3 res/tools/gen_skins.py --check    # fails when those files differ from the generator

The pictures are plain SVG that QSvgRenderer (SVG Tiny 1.2) draws: paths, rects, circles,
gradients and opacity only -- no filters, masks or clip paths. Every glyph is laid out on the
pixel grid of its 1x size (1 px strokes on half-pixel centres, 2 px strokes and filled shapes on
whole pixels), so it stays crisp at 1x and at 2x.

Button pictures are horizontal strips of 4 states of equal width: normal, hover, pushed, disabled.
"""
import os
import sys
from xml.sax.saxutils import escape

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

ACCENT = "#dd2421"
ACCENT_HOVER = "#ef3633"
ACCENT_PUSHED = "#b81d1a"
GLYPH = "#e6e6e6"
GLYPH_HOVER = "#ffffff"
GLYPH_PUSHED = "#b4b4ba"
GLYPH_IDLE = "#c4c4ca"  # caption glyphs of the opaque idle window: a little quieter
SURFACE_0 = "#1b1b1f"
SURFACE_1 = "#222227"
SURFACE_2 = "#2a2a30"
DISABLED_OPACITY = 0.32

STATES4 = ("normal", "hover", "pushed", "disabled")


# ---------------------------------------------------------------- SVG helpers
def rect(x, y, w, h, fill, rx=0, opacity=None, stroke=None, sw=1):
    a = f'<rect x="{x:g}" y="{y:g}" width="{w:g}" height="{h:g}"'
    if rx:
        a += f' rx="{rx:g}" ry="{rx:g}"'
    a += f' fill="{fill}"'
    if stroke:
        a += f' stroke="{stroke}" stroke-width="{sw:g}"'
    if opacity is not None:
        a += f' opacity="{opacity:g}"'
    return a + "/>"


def circle(cx, cy, r, fill, opacity=None, stroke=None, sw=1):
    a = f'<circle cx="{cx:g}" cy="{cy:g}" r="{r:g}" fill="{fill}"'
    if stroke:
        a += f' stroke="{stroke}" stroke-width="{sw:g}"'
    if opacity is not None:
        a += f' opacity="{opacity:g}"'
    return a + "/>"


def path(d, fill="none", stroke=None, sw=1, cap="butt", join="miter", opacity=None):
    a = f'<path d="{d}" fill="{fill}"'
    if stroke:
        a += (f' stroke="{stroke}" stroke-width="{sw:g}" stroke-linecap="{cap}"'
              f' stroke-linejoin="{join}"')
    if opacity is not None:
        a += f' opacity="{opacity:g}"'
    return a + "/>"


def poly(points, fill, opacity=None):
    pts = " ".join(f"{x:g},{y:g}" for x, y in points)
    a = f'<polygon points="{pts}" fill="{fill}"'
    if opacity is not None:
        a += f' opacity="{opacity:g}"'
    return a + "/>"


def group(items, opacity=None, dx=0, dy=0):
    attrs = ""
    if dx or dy:
        attrs += f' transform="translate({dx:g},{dy:g})"'
    if opacity is not None:
        attrs += f' opacity="{opacity:g}"'
    return f"<g{attrs}>" + "".join(items) + "</g>"


def svg_doc(w, h, body, defs=""):
    d = f"<defs>{defs}</defs>" if defs else ""
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            f'width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n{d}{body}\n</svg>\n')


def strip(w, h, cells, defs=""):
    """cells: list of element lists, one per state, drawn side by side."""
    body = "\n".join(group(c, dx=i * w) for i, c in enumerate(cells))
    return svg_doc(w * len(cells), h, body, defs)


def round_rect_path(x, y, w, h, rl, rr):
    """Rect with left corners radius rl and right corners radius rr."""
    return (f"M{x + rl:g} {y:g} H{x + w - rr:g} "
            + (f"A{rr:g} {rr:g} 0 0 1 {x + w:g} {y + rr:g} " if rr else "")
            + f"V{y + h - rr:g} "
            + (f"A{rr:g} {rr:g} 0 0 1 {x + w - rr:g} {y + h:g} " if rr else "")
            + f"H{x + rl:g} "
            + (f"A{rl:g} {rl:g} 0 0 1 {x:g} {y + h - rl:g} " if rl else "")
            + f"V{y + rl:g} "
            + (f"A{rl:g} {rl:g} 0 0 1 {x + rl:g} {y:g} " if rl else "")
            + "Z")


# ---------------------------------------------------------------- state styles
def icon_states(w, h, glyph, hover_bg=None, normal=GLYPH, bg_round=None):
    """Plain icon button on a dark surface.

    glyph(color) -> list of elements. hover_bg: None (no plate), "circle" or "rect".
    """
    cells = []
    for st in STATES4:
        items = []
        color = {"normal": normal, "hover": GLYPH_HOVER, "pushed": GLYPH_PUSHED,
                 "disabled": normal}[st]
        if hover_bg and st in ("hover", "pushed"):
            op = 0.12 if st == "hover" else 0.06
            if hover_bg == "circle":
                items.append(circle(w / 2, h / 2, min(w, h) / 2, "#ffffff", opacity=op))
            else:
                items.append(rect(0, 0, w, h, "#ffffff", rx=bg_round or 0, opacity=op))
        g = glyph(color)
        items.append(group(g, opacity=DISABLED_OPACITY) if st == "disabled" else group(g))
        cells.append(items)
    return cells


def caption_states(w, h, glyph, normal, danger=False):
    """Caption buttons: flat plate over the whole cell on hover; the close button turns red."""
    cells = []
    for st in STATES4:
        items = []
        color = normal
        if st == "hover":
            if danger:
                items.append(rect(0, 0, w, h, ACCENT))
                color = "#ffffff"
            else:
                items.append(rect(0, 0, w, h, "#ffffff", opacity=0.10))
                color = GLYPH_HOVER
        elif st == "pushed":
            if danger:
                items.append(rect(0, 0, w, h, ACCENT_PUSHED))
                color = "#f0f0f0"
            else:
                items.append(rect(0, 0, w, h, "#ffffff", opacity=0.05))
                color = GLYPH_PUSHED
        g = glyph(color)
        items.append(group(g, opacity=DISABLED_OPACITY) if st == "disabled" else group(g))
        cells.append(items)
    return cells


def light_close_states(w, h, glyph):
    """Close button of the light dialogs (white captions)."""
    cells = []
    for st in STATES4:
        items = []
        color = "#8c8c94"
        if st == "hover":
            items.append(rect(0, 0, w, h, ACCENT))
            color = "#ffffff"
        elif st == "pushed":
            items.append(rect(0, 0, w, h, ACCENT_PUSHED))
            color = "#f0f0f0"
        elif st == "disabled":
            color = "#c8c8cc"
        items.append(group(glyph(color)))
        cells.append(items)
    return cells


def accent_states(w, h, shape, glyph):
    """Primary buttons: accent body, white glyph. shape(fill) -> elements."""
    cells = []
    for st in STATES4:
        fill = {"normal": ACCENT, "hover": ACCENT_HOVER, "pushed": ACCENT_PUSHED,
                "disabled": ACCENT}[st]
        gcol = "#ffffff" if st != "pushed" else "#f2f2f2"
        items = shape(fill) + glyph(gcol)
        cells.append([group(items, opacity=0.4)] if st == "disabled" else items)
    return cells


# ---------------------------------------------------------------- glyphs
# Control bar transport (20 x 20 cells unless noted).
def g_play_tri(c, cx, cy, s):
    """Filled play triangle, optically centred at (cx, cy), height s."""
    half = s / 2
    wdt = round(s * 0.866)
    x0 = round(cx - wdt / 2 + s * 0.08)
    return [poly([(x0, cy - half), (x0 + wdt, cy), (x0, cy + half)], c)]


def g_stop(c):
    return [rect(6, 6, 8, 8, c, rx=1.5)]


def g_prev(c):
    return [rect(5, 5, 2, 10, c), poly([(15, 5), (8, 10), (15, 15)], c)]


def g_next(c):
    return [rect(13, 5, 2, 10, c), poly([(5, 5), (12, 10), (5, 15)], c)]


def g_speaker(c):
    return [path("M1 5 H4 L8 1.5 V12.5 L4 9 H1 Z", fill=c)]


def g_volume1(c):
    return g_speaker(c) + [
        path("M10.5 4.8 A3 3 0 0 1 10.5 9.2", stroke=c, sw=1.4, cap="round"),
        path("M12.6 2.6 A6 6 0 0 1 12.6 11.4", stroke=c, sw=1.4, cap="round"),
    ]


def g_volume0(c):
    return g_speaker(c) + [
        path("M11 4.5 L16 9.5 M16 4.5 L11 9.5", stroke=c, sw=1.4, cap="round"),
    ]


def g_fullsc(c):  # 16 x 16: four corners pointing outwards, 2 px bars
    return [path("M1 1 H6 V3 H3 V6 H1 Z M15 1 V6 H13 V3 H10 V1 Z "
                 "M15 15 H10 V13 H13 V10 H15 Z M1 15 V10 H3 V13 H6 V15 Z", fill=c)]


def g_refullsc(c):  # 16 x 16: four corners pointing inwards
    return [path("M4 1 H6 V6 H1 V4 H4 Z M10 1 H12 V4 H15 V6 H10 Z "
                 "M10 15 V10 H15 V12 H12 V15 Z M6 15 H4 V12 H1 V10 H6 Z", fill=c)]


def g_clearbs(c):  # 16 x 16: screen frame with the picture stretched to its sides
    return [rect(0.5, 2.5, 15, 11, "none", stroke=c, sw=1),
            rect(6, 7, 4, 2, c),
            poly([(3, 8), (6, 5), (6, 11)], c),
            poly([(13, 8), (10, 5), (10, 11)], c)]


def g_back_small(c):  # 8 x 8
    return [poly([(6, 1), (1.5, 4), (6, 7)], c)]


def g_front_small(c):  # 8 x 8
    return [poly([(2, 1), (6.5, 4), (2, 7)], c)]


def g_batch(c):  # 16 x 16 icon at the left of a 78 x 16 button
    return [rect(2, 2, 5, 5, c, rx=1), rect(9, 2, 5, 5, c, rx=1),
            rect(2, 9, 5, 5, c, rx=1), rect(9, 9, 5, 5, c, rx=1, opacity=0.6)]


def g_folder(c, dx=0, dy=0):  # 16 x 16 outline folder
    return [group([path("M1.5 3.5 H6 L7.5 5 H14.5 V13.5 H1.5 Z", stroke=c, sw=1, join="round")],
                  dx=dx, dy=dy)]


# Caption glyphs, drawn into 40 x 40 cells (10 px glyph centred at 15..25)
def g_close(c, cx=20, cy=20, r=5):
    return [path(f"M{cx - r:g} {cy - r:g} L{cx + r:g} {cy + r:g} M{cx + r:g} {cy - r:g} "
                 f"L{cx - r:g} {cy + r:g}", stroke=c, sw=1.3, cap="round")]


def g_maximize(c):
    return [rect(15.5, 15.5, 9, 9, "none", stroke=c, sw=1)]


def g_restore(c):
    return [rect(14.5, 17.5, 8, 8, "none", stroke=c, sw=1),
            path("M17.5 17 V14.5 H25.5 V22.5 H23", stroke=c, sw=1)]


def g_minimize(c):
    return [rect(15, 20, 10, 1, c)]


def g_menu(c):
    return [rect(14, 14, 12, 1, c), rect(14, 19, 12, 1, c), rect(14, 24, 12, 1, c)]


def g_more(c):  # glyph at the left, room for the text "更多" from x = 16
    return [rect(3, 15, 4, 4, c, rx=1), rect(9, 15, 4, 4, c, rx=1),
            rect(3, 21, 4, 4, c, rx=1), rect(9, 21, 4, 4, c, rx=1)]


# List window glyphs (12 x 12)
def g_plus12(c):
    return [rect(5, 1, 2, 10, c), rect(1, 5, 10, 2, c)]


def g_search12(c):
    return [circle(5, 5, 3.75, "none", stroke=c, sw=1.5),
            path("M8 8 L11 11", stroke=c, sw=1.6, cap="round")]


def g_expand0(c):
    return [poly([(4, 2.5), (8.5, 6), (4, 9.5)], c)]


def g_expand1(c):
    return [poly([(2.5, 4), (9.5, 4), (6, 8.5)], c)]


def g_x12(c):
    return [path("M3.5 3.5 L8.5 8.5 M8.5 3.5 L3.5 8.5", stroke=c, sw=1.3, cap="round")]


def g_chevron(c, w, h, left):
    cx, cy = w / 2, h / 2
    if left:
        d = f"M{cx + 2:g} {cy - 5:g} L{cx - 3:g} {cy:g} L{cx + 2:g} {cy + 5:g}"
    else:
        d = f"M{cx - 2:g} {cy - 5:g} L{cx + 3:g} {cy:g} L{cx - 2:g} {cy + 5:g}"
    return [path(d, stroke=c, sw=1.6, cap="round", join="round")]


def g_check(c):  # 16 x 16
    return [path("M3.5 8.5 L6.5 11.5 L12.5 4.5", stroke=c, sw=1.7, cap="round", join="round")]


# ---------------------------------------------------------------- logo
def logo_svg(s):
    """Rounded accent square with a white play triangle, tuned for size s."""
    r = {16: 3.5, 24: 5, 26: 5.5, 30: 6.5, 32: 7}.get(s, round(s * 0.22, 1))
    # triangle: height ~ 0.5 s, vertices on whole pixels at small sizes
    h = round(s * 0.5)
    if h % 2:
        h += 1 if s >= 24 else -1
    top = (s - h) / 2
    wdt = round(h * 0.9)
    x0 = round((s - wdt) / 2 + s * 0.05)
    grad = (f'<linearGradient id="g" x1="0" y1="0" x2="0" y2="{s}" gradientUnits="userSpaceOnUse">'
            f'<stop offset="0" stop-color="#ec3a37"/><stop offset="1" stop-color="#c81e1b"/>'
            f'</linearGradient>')
    body = (rect(0, 0, s, s, "url(#g)", rx=r)
            + poly([(x0, top), (x0 + wdt, s / 2), (x0, top + h)], "#ffffff"))
    return svg_doc(s, s, body, grad)


def overlay_svg(kind):
    s = 16
    if kind == "playing":
        body = (circle(8, 8, 8, ACCENT) + circle(8, 8, 7.5, "none", stroke="#ffffff", sw=1,
                                                    ) .replace("/>", ' opacity="0.35"/>')
                + poly([(6, 4.5), (11.5, 8), (6, 11.5)], "#ffffff"))
    else:
        body = (circle(8, 8, 8, "#3a3a42") + circle(8, 8, 7.5, "none", stroke="#ffffff", sw=1)
                .replace("/>", ' opacity="0.35"/>')
                + rect(5, 4.5, 2, 7, "#ffffff") + rect(9, 4.5, 2, 7, "#ffffff"))
    return svg_doc(s, s, body)


# ---------------------------------------------------------------- skins
# Skins for elements whose layout gives no skin name: the names are ours.
OWN_NAMES = {"_skin.btn.quit", "_skin.btn.last", "_skin.btn.next", "_skin.btn.clearbs",
             "_skin.btn.back", "_skin.btn.front", "_skin.btn.batch", "_skin.btn.file",
             "_skin.btn.openfile", "_skin.btn.addfolder", "_skin.main.bg", "_skin.edit.search",
             "_skin.menu_item", "_skin.menu.bg"}

SKINS = []  # dicts: name, kind, file, states, w, h, margin, use, note


def add(name, kind, file, w, h, cells_or_svg, use, states=None, margin=None, note=""):
    if isinstance(cells_or_svg, list):
        svg = strip(w, h, cells_or_svg)
        n = len(cells_or_svg)
    else:
        svg = cells_or_svg
        n = 1
    if states is None:
        states = n if kind == "imglist" or n > 1 else None
    SKINS.append(dict(name=name, kind=kind, file=file, w=w, h=h, states=states,
                      margin=margin, use=use, note=note, svg=svg))


def solid_frame(w, h, items, defs=""):
    return svg_doc(w, h, "".join(items), defs)


def shadow_frame(size, m, center_fill, radius=0):
    """Soft 'm'-pixel shadow around a filled centre: stacked translucent rounded rects."""
    items = []
    alphas = [0.025, 0.04, 0.06, 0.09, 0.13, 0.18][-m:]
    for i, a in enumerate(alphas):
        inset = i
        items.append(rect(inset, inset, size - 2 * inset, size - 2 * inset, "#000000",
                          rx=m - i + radius, opacity=a))
    items.append(rect(m, m, size - 2 * m, size - 2 * m, center_fill, rx=radius))
    return svg_doc(size, size, "".join(items))


def build():
    # ---- control bar (LAYOUT:XML_BOT)
    play_shape = lambda f: [circle(15, 15, 15, f)]
    add("_skin.btn.play", "imglist", "btn_play.svg", 30, 30,
        accent_states(30, 30, play_shape, lambda c: g_play_tri(c, 15, 15, 12)),
        "btn_play_pause (control bar) while paused/idle", note="accent disc, white triangle")
    add("_skin.btn.pause", "imglist", "btn_pause.svg", 30, 30,
        accent_states(30, 30, play_shape, lambda c: [rect(10, 9, 3, 12, c, rx=0.5),
                                                      rect(17, 9, 3, 12, c, rx=0.5)]),
        "btn_play_pause (control bar) while playing")
    add("_skin.btn.quit", "imglist", "btn_quit.svg", 20, 20,
        icon_states(20, 20, g_stop, hover_bg="circle"), "btn_quit: stop")
    add("_skin.btn.last", "imglist", "btn_last.svg", 20, 20,
        icon_states(20, 20, g_prev, hover_bg="circle"), "btn_last: previous item")
    add("_skin.btn.next", "imglist", "btn_next.svg", 20, 20,
        icon_states(20, 20, g_next, hover_bg="circle"), "btn_next: next item")
    add("_skin.btn.volume1", "imglist", "btn_volume1.svg", 18, 14,
        icon_states(18, 14, g_volume1), "btn_volume: sound on")
    add("_skin.btn.volume0", "imglist", "btn_volume0.svg", 18, 14,
        icon_states(18, 14, g_volume0), "btn_volume: muted")
    add("_skin.btn.fullsc", "imglist", "btn_fullsc.svg", 16, 16,
        icon_states(16, 16, g_fullsc), "btn_fullsc: enter full screen")
    add("_skin.btn.refullsc", "imglist", "btn_refullsc.svg", 16, 16,
        icon_states(16, 16, g_refullsc), "btn_fullsc: leave full screen")
    add("_skin.btn.clearbs", "imglist", "btn_clearbs.svg", 16, 16,
        icon_states(16, 16, g_clearbs), "btn_clearbs: black-border menu")
    add("_skin.btn.back", "imglist", "btn_back.svg", 8, 8,
        icon_states(8, 8, g_back_small), "btn_back: step back 5 s (left of the progress slider)")
    add("_skin.btn.front", "imglist", "btn_front.svg", 8, 8,
        icon_states(8, 8, g_front_small), "btn_front: step forward 5 s (right of the slider)")

    def text_button(icon):
        def cells():
            out = []
            for st in STATES4:
                items = []
                if st in ("hover", "pushed"):
                    items.append(rect(0, 0, 78, 16, "#ffffff", rx=3,
                                      opacity=0.10 if st == "hover" else 0.05))
                col = {"normal": GLYPH, "hover": GLYPH_HOVER, "pushed": GLYPH_PUSHED,
                       "disabled": GLYPH}[st]
                g = icon(col)
                items.append(group(g, opacity=DISABLED_OPACITY if st == "disabled" else None,
                                   dx=2))
                out.append(items)
            return out
        return cells()
    add("_skin.btn.batch", "imglist", "btn_batch.svg", 78, 16, text_button(g_batch),
        "btn_batch 78x16 with text_batch \"批量处理\"",
        note="icon in x 2..18; the text belongs in x 22..76")
    add("_skin.btn.file", "imglist", "btn_file.svg", 78, 16, text_button(g_folder),
        "btn_file 78x16 with text_file \"打开文件\"",
        note="icon in x 2..18; the text belongs in x 22..76")

    # sliders: rails are frames whose picture height is the element height; the bar is 4 px
    def rail(h, fill, op=None):
        y = (h - 4) / 2
        return svg_doc(8, h, rect(0, y, 8, 4, fill, rx=2, opacity=op))
    add("_skin.slider.bkgnd_play", "imgframe", "slider_bkgnd_play.svg", 8, 8,
        rail(8, "#ffffff", 0.22), "slider_progress rail (8 px high element)", margin=(3, 0, 3, 0))
    add("_skin.slider.pos_play", "imgframe", "slider_pos_play.svg", 8, 8,
        rail(8, ACCENT), "slider_progress played part", margin=(3, 0, 3, 0))
    add("_skin.slider.bkgnd", "imgframe", "slider_bkgnd.svg", 8, 10,
        rail(10, "#ffffff", 0.22), "slider_volume rail (10 px high element)", margin=(3, 0, 3, 0))
    add("_skin.slider.pos", "imgframe", "slider_pos.svg", 8, 10,
        rail(10, ACCENT), "slider_volume filled part", margin=(3, 0, 3, 0))

    def thumb(s):
        out = []
        for st in STATES4:
            c = s / 2
            if st == "normal":
                items = [circle(c, c, c, "#ffffff"), circle(c, c, c * 0.42, ACCENT)]
            elif st == "hover":
                items = [circle(c, c, c, "#ffffff"), circle(c, c, c * 0.55, ACCENT_HOVER)]
            elif st == "pushed":
                items = [circle(c, c, c, "#e0e0e0"), circle(c, c, c * 0.55, ACCENT_PUSHED)]
            else:
                items = [circle(c, c, c, "#8a8a90")]
            out.append(items)
        return out
    add("_skin.btn.slider_play", "imglist", "slider_thumb_play.svg", 8, 8, thumb(8),
        "slider_progress thumb")
    add("_skin.btn.slider", "imglist", "slider_thumb.svg", 10, 10, thumb(10),
        "slider_volume thumb")

    # ---- backgrounds
    add("_skin.bot.bg", "imgframe", "bot_bg.svg", 8, 8,
        solid_frame(8, 8, [rect(0, 0, 8, 8, "#141418", opacity=0.9)]),
        "win_bot (control bar) and win_top (title bar) background", margin=(0, 0, 0, 0))
    add("_skin.all.bg", "imgframe", "all_bg.svg", 8, 8,
        solid_frame(8, 8, [rect(0, 0, 8, 8, "#000000")]),
        "root of LAYOUT:XML_PLAYER (behind the video)", margin=(0, 0, 0, 0))
    add("_skin.main.bg", "imgframe", "main_bg.svg", 24, 24,
        shadow_frame(24, 5, SURFACE_0), "root of LAYOUT:XML_MAINWND (5 px shadow margin)",
        margin=(5, 5, 5, 5), note="dark surface with a 5 px soft shadow")
    add("_skin.list.bg", "imgframe", "list_bg.svg", 8, 8,
        solid_frame(8, 8, [rect(0, 0, 8, 8, SURFACE_1, opacity=0.96),
                           rect(0, 0, 1, 8, "#ffffff", opacity=0.07)]),
        "win_list panel of the list window", margin=(1, 0, 0, 0),
        note="left edge: 1 px light line")

    # ---- caption buttons: title bar over the video (_play) and the idle window
    caps = [("close", g_close, True), ("maximize", g_maximize, False),
            ("restore", g_restore, False), ("minimize", g_minimize, False),
            ("menu", g_menu, False), ("more", g_more, False)]
    for nm, fn, danger in caps:
        note = "glyph in x 3..13; the text text_more \"更多\" belongs in x 16..38" \
            if nm == "more" else ""
        add(f"_skin.btn.{nm}_play", "imglist", f"btn_{nm}_play.svg", 40, 40,
            caption_states(40, 40, fn, GLYPH, danger),
            f"TopDlg btn_{'max' if nm == 'maximize' else 'min' if nm == 'minimize' else nm}"
            " (title bar over the video)", note=note)
        add(f"_skin.btn.{nm}", "imglist", f"btn_{nm}.svg", 40, 40,
            caption_states(40, 40, fn, GLYPH_IDLE, danger),
            f"main window caption btn_{'max' if nm == 'maximize' else 'min' if nm == 'minimize' else nm}"
            " (idle mode)", note=note)

    add("logo", "img", "logo.svg", 26, 26, logo_svg(26),
        "file_win logo of the title bar and the idle caption, at (10, 7)")

    # ---- idle open panel (win_file 120 x 30)
    def openfile_cells():
        out = []
        for st in STATES4:
            fill = {"normal": ACCENT, "hover": ACCENT_HOVER, "pushed": ACCENT_PUSHED,
                    "disabled": ACCENT}[st]
            items = [path(round_rect_path(0, 0, 120, 30, 4, 4), fill=fill),
                     rect(90, 7, 1, 16, "#ffffff", opacity=0.35)]
            # play-file glyph: small page with a triangle, x 12..26
            items += [path("M13.5 7.5 H21 L24.5 11 V22.5 H13.5 Z", stroke="#ffffff", sw=1,
                           join="round"),
                      poly([(17, 12), (21.5, 15), (17, 18)], "#ffffff")]
            out.append([group(items, opacity=0.4)] if st == "disabled" else items)
        return out
    add("_skin.btn.openfile", "imglist", "btn_openfile.svg", 120, 30, openfile_cells(),
        "idle open panel btn_addfile 120x30 with text_addfile \"打开文件\"",
        note="accent; icon in x 12..26, the text belongs in x 30..88; x 90..120 is under "
             "btn_addfolder")

    def addfolder_cells():
        out = []
        for st in STATES4:
            items = []
            if st in ("hover", "pushed"):
                items.append(path(round_rect_path(0, 0, 30, 30, 0, 4),
                                  fill="#ffffff" if st == "hover" else "#000000",
                                  opacity=0.16 if st == "hover" else 0.14))
            g = g_folder("#ffffff", dx=7, dy=7)
            items.append(group(g, opacity=0.45 if st == "disabled" else None))
            out.append(items)
        return out
    add("_skin.btn.addfolder", "imglist", "btn_addfolder.svg", 30, 30, addfolder_cells(),
        "idle open panel btn_addfolder (x 90 in win_file, over the right end of btn_addfile)",
        note="transparent except for the glyph; lies on the accent of _skin.btn.openfile")

    # ---- centre play button (LAYOUT:XML_BTNPLAY, 100 x 100)
    def bigplay_shape(fill):
        return [circle(50, 50, 42, "#000000", opacity=0.18),
                circle(50, 50, 40, "#000000", opacity=0.18),
                circle(50, 50, 37, fill),
                circle(50, 50, 36.5, "none", stroke="#ffffff", sw=1).replace(
                    "/>", ' opacity="0.18"/>')]
    add("_skin.dlg.btn_play", "imglist", "dlg_btn_play.svg", 100, 100,
        accent_states(100, 100, bigplay_shape, lambda c: g_play_tri(c, 50, 50, 30)),
        "dlg_btnplay, the centre play button over a paused video")

    # ---- list window (LAYOUT:XML_LIST)
    def tab_cells(left):
        out = []
        for st in STATES4:
            fill = {"normal": SURFACE_2, "hover": "#35353c", "pushed": SURFACE_1,
                    "disabled": SURFACE_2}[st]
            col = {"normal": GLYPH, "hover": GLYPH_HOVER, "pushed": GLYPH_PUSHED,
                   "disabled": GLYPH}[st]
            items = [path(round_rect_path(0, 0, 24, 64, 6, 0), fill=fill, opacity=0.94),
                     group(g_chevron(col, 24, 64, left),
                           opacity=DISABLED_OPACITY if st == "disabled" else None)]
            out.append(items)
        return out
    add("_skin.btn.listshow", "imglist", "btn_listshow.svg", 24, 64, tab_cells(True),
        "btn_list_sw while the list panel is closed (opens it)")
    add("_skin.btn.listhide", "imglist", "btn_listhide.svg", 24, 64, tab_cells(False),
        "btn_list_sw while the list panel is open (closes it)")
    add("_skin.btn.addfile", "imglist", "btn_addfile.svg", 12, 12, icon_states(12, 12, g_plus12),
        "btn_addfile of the list panel (opens the open menu)")
    add("_skin.btn.search", "imglist", "btn_search.svg", 12, 12,
        icon_states(12, 12, g_search12), "btn_search decoration at the search box's right end")
    add("_skin.edit.search", "imgframe", "edit_search.svg", 12, 20,
        solid_frame(12, 20, [rect(0.5, 0.5, 11, 19, "#ffffff", rx=3, opacity=0.07,
                                  stroke="#ffffff", sw=1)
                             .replace('opacity="0.07"', 'fill-opacity="0.07" stroke-opacity="0.12"')]),
        "background of edit_search (180x20), if the layout gives it one", margin=(4, 4, 4, 4),
        note="faint rounded field")
    add("_skin.line_list", "img", "line_list.svg", 210, 1,
        svg_doc(210, 1,
                '<linearGradient id="l" x1="0" y1="0" x2="210" y2="0" gradientUnits="userSpaceOnUse">'
                '<stop offset="0" stop-color="#ffffff" stop-opacity="0"/>'
                '<stop offset="0.15" stop-color="#ffffff" stop-opacity="0.14"/>'
                '<stop offset="0.85" stop-color="#ffffff" stop-opacity="0.14"/>'
                '<stop offset="1" stop-color="#ffffff" stop-opacity="0"/></linearGradient>'
                + rect(0, 0, 210, 1, "url(#l)")),
        "img_line separator 210x1 under the search row")
    add("_skin.btn.fileplay", "img", "fileplay.svg", 12, 12,
        svg_doc(12, 12, rect(1, 5, 2, 6, ACCENT) + rect(5, 1, 2, 10, ACCENT)
                + rect(9, 3, 2, 8, ACCENT)),
        "win_fileplay marker of the playing row", note="accent level bars")
    add("_skin.btn.fileexpand0", "imglist", "btn_fileexpand0.svg", 12, 12,
        icon_states(12, 12, g_expand0, normal="#a8a8b0"), "btn_fileexpand, group collapsed")
    add("_skin.btn.fileexpand1", "imglist", "btn_fileexpand1.svg", 12, 12,
        icon_states(12, 12, g_expand1, normal="#a8a8b0"), "btn_fileexpand, group expanded")
    add("_skin.btn.fileclose", "imglist", "btn_fileclose.svg", 12, 12,
        icon_states(12, 12, g_x12, hover_bg="circle", normal="#a8a8b0"),
        "btn_fileclose of a list row (removes the entry)")

    def sb_cells():
        out = []
        for st in STATES4:
            fill, op = {"normal": ("#ffffff", 0.22), "hover": ("#ffffff", 0.38),
                        "pushed": ("#ffffff", 0.55), "disabled": ("#ffffff", 0.08)}[st]
            out.append([rect(1, 0, 6, 24, fill, rx=3, opacity=op)])
        return out
    add("_skin.scrollbar", "imgframe", "scrollbar.svg", 8, 24, sb_cells(),
        "file_listview scroll bar thumb", states=4, margin=(0, 4, 0, 4),
        note="thumb only, the track is left empty; stretch vertically")

    # ---- menus
    add("_skin.menu_top", "imglist", "menu_top.svg", 8, 8,
        [[rect(0, 0, 8, 8, SURFACE_2)], [rect(0, 0, 8, 8, ACCENT)]],
        "item skin of every run-time menu (menu_top); stretched", states=2,
        note="2 states: normal, selected")
    add("_skin.menu_item", "imglist", "menu_item.svg", 8, 8,
        [[rect(0, 0, 8, 8, SURFACE_2)], [rect(0, 0, 8, 8, ACCENT)]],
        "item skin of the SMENU menus menu_tray, menu_list, menu_batch; stretched", states=2,
        note="2 states: normal, selected")
    add("_skin.menu_check", "imglist", "menu_check.svg", 16, 16,
        [g_check(GLYPH), g_check("#ffffff")], "check mark of menu items", states=2,
        note="2 states: on a normal item, on a selected (accent) item")
    add("_skin.menu.bg", "imgframe", "menu_bg.svg", 12, 12,
        solid_frame(12, 12, [rect(0, 0, 12, 12, "#3c3c44"), rect(1, 1, 10, 10, SURFACE_2)]),
        "pop-up menu background with a 1 px border", margin=(1, 1, 1, 1))

    # ---- dialogs (light)
    add("_skin.shadow", "imgframe", "shadow.svg", 24, 24, shadow_frame(24, 5, "#ffffff"),
        "root of LAYOUT:XML_TIP and LAYOUT:XML_ABOUT (5 px margin); menu separator",
        margin=(5, 5, 5, 5), note="soft shadow around a white centre")
    add("_skin.hLine", "imgframe", "hline.svg", 4, 1,
        solid_frame(4, 1, [rect(0, 0, 4, 1, "#e3e3e6")]), "1 px line under dialog captions",
        margin=(0, 0, 0, 0))
    add("_skin.btn.DlgClose", "imglist", "btn_dlgclose.svg", 30, 30,
        light_close_states(30, 30, lambda c: g_close(c, 15, 15, 4.5)),
        "btn_close of LAYOUT:XML_TIP (white caption, 30 px high)")
    add("_skin.btn.aclose", "imglist", "btn_aclose.svg", 35, 38,
        light_close_states(35, 38, lambda c: g_close(c, 17.5, 19, 5)),
        "btn_close of LAYOUT:XML_ABOUT (35x38)")

    def strong_cells():
        out = []
        for st in STATES4:
            fill = {"normal": ACCENT, "hover": ACCENT_HOVER, "pushed": ACCENT_PUSHED,
                    "disabled": "#eba7a6"}[st]
            out.append([rect(0, 0, 16, 16, fill, rx=3)])
        return out
    add("_skin.btn.strong", "imgframe", "btn_strong.svg", 16, 16, strong_cells(),
        "btn_dir_ok of the dialogs (100x30, white text)", states=4, margin=(4, 4, 4, 4),
        note="accent, rounded 3 px")

    def normal_cells():
        out = []
        for st in STATES4:
            bg, border = {"normal": ("#ffffff", "#d2d2d8"), "hover": ("#fff6f6", ACCENT),
                          "pushed": ("#f0f0f2", ACCENT_PUSHED),
                          "disabled": ("#f6f6f7", "#e4e4e8")}[st]
            out.append([rect(0.5, 0.5, 15, 15, bg, rx=3, stroke=border, sw=1)])
        return out
    add("_skin.btn.normal", "imgframe", "btn_normal.svg", 16, 16, normal_cells(),
        "btn_dir_cancel of LAYOUT:XML_TIP (100x30, text #333333)", states=4,
        margin=(4, 4, 4, 4), note="white with a 1 px border, accent border on hover")


CHECK_ONLY = "--check" in sys.argv[1:]
STALE = []


def write(path_, text):
    if CHECK_ONLY:
        try:
            with open(path_, encoding="utf-8") as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            STALE.append(os.path.relpath(path_, ROOT))
        return
    os.makedirs(os.path.dirname(path_), exist_ok=True)
    with open(path_, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    build()
    names = [s["name"] for s in SKINS]
    if OWN_NAMES - set(names):
        sys.exit(f"OWN_NAMES lists unknown skins: {sorted(OWN_NAMES - set(names))}")
    dup = {n for n in names if names.count(n) > 1}
    if dup:
        sys.exit(f"duplicate skin names: {sorted(dup)}")

    for s in SKINS:
        write(os.path.join(ROOT, "skin", s["file"]), s["svg"])

    # icons
    for n in (16, 24, 30, 32):
        write(os.path.join(ROOT, "icons", f"logo_{n}.svg"), logo_svg(n))
    write(os.path.join(ROOT, "icons", "logo.svg"), logo_svg(32))
    write(os.path.join(ROOT, "icons", "overlay_playing.svg"), overlay_svg("playing"))
    write(os.path.join(ROOT, "icons", "overlay_paused.svg"), overlay_svg("paused"))

    # skin table
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             "<!-- Written by res/tools/gen_skins.py; edit the generator, not this file. -->",
             "<!-- imglist: horizontal strip of `states` equal cells (4 = normal, hover, pushed,",
             "     disabled; 2 = normal, selected). imgframe: nine-patch, margin l,t,r,b in px at",
             "     1x; an imgframe with `states` is a strip of nine-patch cells. -->",
             "<skin>"]
    for s in SKINS:
        a = f'  <{s["kind"]} name="{escape(s["name"])}" src="skin/{s["file"]}"'
        if s["kind"] in ("imglist",) or (s["states"] and s["states"] > 1):
            a += f' states="{s["states"]}"'
        if s["kind"] == "imgframe":
            a += ' margin="%d,%d,%d,%d"' % s["margin"]
        lines.append(a + "/>")
    lines.append("</skin>")
    write(os.path.join(ROOT, "values", "skin.xml"), "\n".join(lines) + "\n")

    # README
    r = ["# Skins and icons",
         "",
         "Written by `python3 res/tools/gen_skins.py` (the pictures, `res/values/skin.xml` and this",
         "page); edit the generator, then run it. `res/tools/check_skins.py` checks the table,",
         "`res/tools/skinsheet.cpp` renders every picture at 1x and 2x into a contact sheet.",
         "",
         "- Pictures are SVG drawn for the size in the table (\"1x\"); the kit renders them with",
         "  QSvgRenderer at the element's size times the device pixel ratio.",
         "- `imglist` with states 4: a horizontal strip of 4 equal cells, normal, hover, pushed,",
         "  disabled (picture width = 4 x cell width). States 2 (menus): normal, selected.",
         "- `imgframe`: nine-patch picture, margins l,t,r,b in px at 1x; the middle stretches.",
         "  `_skin.btn.strong`, `_skin.btn.normal` and `_skin.scrollbar` are frames with",
         "  `states=\"4\"`: a strip of four nine-patch cells, each cell stretched on its own.",
         "- Sliders: a rail frame stretched to the slider element (the bar is 4 px high, centred",
         "  in a picture as high as the element: 8 px for `slider_progress`, 10 px for",
         "  `slider_volume`), the played part drawn with the `pos` frame over it, and the thumb",
         "  (`_skin.btn.slider*`) centred on the rail and kept inside it.",
         "- Colours: surfaces #1b1b1f..#2a2a30, glyphs #e6e6e6 (hover #ffffff, pushed #b4b4ba,",
         "  disabled at 32 % opacity), accent #dd2421 (hover #ef3633, pushed #b81d1a). The",
         "  dialogs are light (their layouts use #F7F7F7/#FFFFFF with #333333 text), so their",
         "  close and button skins are drawn for a light background.",
         "",
         "| name | kind | file | states | 1x cell size | margin | used by | notes |",
         "|---|---|---|---|---|---|---|---|"]
    for s in SKINS:
        m = "%d,%d,%d,%d" % s["margin"] if s["margin"] else ""
        st = s["states"] or 1
        r.append(f'| `{s["name"]}` | {s["kind"]} | skin/{s["file"]} | {st} | {s["w"]}x{s["h"]} '
                 f'| {m} | {s["use"]} | {s["note"]} |')
    r += ["",
          "## Names chosen here",
          "",
          "The layouts name no skin for these elements; use these names for them (the other",
          "names above are the ones the windows already use):",
          ""]
    for s in SKINS:
        if s["name"] in OWN_NAMES:
            r.append(f'- `{s["name"]}`: {s["use"]}')
    r += ["",
          "## Icons (res/icons)",
          "",
          "| file | size | use |",
          "|---|---|---|",
          "| icons/logo.svg | 32x32 | ICON:ICON_LOGO, any size without a tuned file |",
          "| icons/logo_16.svg, logo_24.svg, logo_30.svg, logo_32.svg | 16, 24, 30, 32 | "
          "\"ICON_LOGO:16\" (tray, window), \":24\" (TipDlg caption), \":30\" (About caption), "
          "\":32\" (window) |",
          "| icons/overlay_playing.svg | 16x16 | taskbar overlay while playing (resource 142) |",
          "| icons/overlay_paused.svg | 16x16 | taskbar overlay while paused (resource 144) |",
          "",
          "Not in the resources: `res/tools/` (generator and checks) and this README; the",
          "resource build should leave them out.",
          ""]
    write(os.path.join(ROOT, "skin", "README.md"), "\n".join(r))
    if CHECK_ONLY:
        if STALE:
            sys.exit("gen_skins: out of date, run res/tools/gen_skins.py: " + ", ".join(STALE))
        print("gen_skins: pictures, skin table and README are up to date")
        return
    print(f"gen_skins: {len(SKINS)} skins, 7 icons")


if __name__ == "__main__":
    main()
