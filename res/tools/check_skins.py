#!/usr/bin/env python3
"""Checks res/values/skin.xml: well-formed, known element kinds, unique names, every src exists
and is a well-formed SVG whose width is a whole number of state cells, frame margins fit the
cell, and every skin name the layouts rely on is present. Exits non-zero on the first report.

    python3 res/tools/check_skins.py [RESDIR]
"""
import os
import sys
import xml.etree.ElementTree as ET

# Skin names the windows' layouts and code refer to.
REQUIRED = """
_skin.all.bg _skin.bot.bg _skin.list.bg _skin.line_list _skin.scrollbar
_skin.btn.slider_play _skin.slider.bkgnd_play _skin.slider.pos_play
_skin.btn.slider _skin.slider.bkgnd _skin.slider.pos
_skin.btn.play _skin.btn.pause _skin.btn.volume1 _skin.btn.volume0
_skin.btn.fullsc _skin.btn.refullsc
_skin.btn.close_play _skin.btn.maximize_play _skin.btn.restore_play _skin.btn.minimize_play
_skin.btn.menu_play _skin.btn.more_play
_skin.btn.close _skin.btn.maximize _skin.btn.restore _skin.btn.minimize _skin.btn.menu
_skin.btn.more
_skin.menu_top _skin.shadow _skin.menu_check
_skin.btn.listshow _skin.btn.listhide _skin.btn.addfile _skin.btn.search
_skin.hLine _skin.btn.DlgClose _skin.btn.strong _skin.btn.normal _skin.btn.aclose
_skin.dlg.btn_play
_skin.btn.fileplay _skin.btn.fileexpand0 _skin.btn.fileexpand1 _skin.btn.fileclose
logo
""".split()

ICONS = ["icons/logo.svg", "icons/logo_16.svg", "icons/logo_24.svg", "icons/logo_30.svg",
         "icons/logo_32.svg", "icons/overlay_playing.svg", "icons/overlay_paused.svg"]

# Elements QSvgRenderer (SVG Tiny 1.2) does not draw; a picture using them would look wrong.
UNSUPPORTED = {"filter", "mask", "clipPath", "pattern", "foreignObject", "style"}


def svg_size(path):
    root = ET.parse(path).getroot()
    if not root.tag.endswith("svg"):
        raise ValueError("root element is not <svg>")
    for el in root.iter():
        tag = el.tag.split("}")[-1]
        if tag in UNSUPPORTED:
            raise ValueError(f"uses <{tag}>, which QSvgRenderer does not draw")
    return float(root.get("width")), float(root.get("height"))


def main():
    res = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(
        os.path.abspath(__file__)), "..")
    errors = []
    try:
        root = ET.parse(os.path.join(res, "values", "skin.xml")).getroot()
    except (ET.ParseError, OSError) as e:
        print(f"skin.xml: {e}")
        return 1
    if root.tag != "skin":
        errors.append("root element is not <skin>")
    seen = set()
    for el in root:
        name, src = el.get("name"), el.get("src")
        if el.tag not in ("imglist", "img", "imgframe"):
            errors.append(f"unknown element <{el.tag}>")
            continue
        if not name or not src:
            errors.append(f"<{el.tag}> without name or src")
            continue
        if name in seen:
            errors.append(f"{name}: listed twice")
        seen.add(name)
        f = os.path.join(res, src)
        if not os.path.isfile(f):
            errors.append(f"{name}: {src} does not exist")
            continue
        try:
            w, h = svg_size(f)
        except (ET.ParseError, ValueError, TypeError) as e:
            errors.append(f"{name}: {src}: {e}")
            continue
        states = int(el.get("states", "1"))
        if states < 1 or w % states:
            errors.append(f"{name}: width {w:g} is not {states} equal cells")
            continue
        if el.tag == "imgframe":
            try:
                l, t, r, b = (int(v) for v in el.get("margin", "").split(","))
            except ValueError:
                errors.append(f"{name}: margin must be l,t,r,b")
                continue
            if l + r > w / states or t + b > h:
                errors.append(f"{name}: margins {l},{t},{r},{b} exceed the {w / states:g}x{h:g} cell")
    for n in REQUIRED:
        if n not in seen:
            errors.append(f"missing skin {n}")
    for icon in ICONS:
        try:
            svg_size(os.path.join(res, icon))
        except (OSError, ET.ParseError, ValueError, TypeError) as e:
            errors.append(f"{icon}: {e}")
    for e in errors:
        print(e)
    if not errors:
        print(f"check_skins: {len(seen)} skins and {len(ICONS)} icons OK")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
