#!/usr/bin/env python3
"""Builds the clinic's workbook and document templates from their readable descriptions.

    make_templates.py <output-folder> <description>...

Each description (*.form beside this script) names one file and says, line by line, what it
holds. The files are OOXML (spreadsheet or word-processing) whatever their names end in, so
the desktop's office programs open them by content. The output depends only on the
descriptions: the same description gives the same bytes.

Workbook lines (one per line, '#' starts a comment, words split like a shell does):
    workbook NAME
    font FAMILY SIZE                     default font of the workbook
    style NAME key=value...              size= bold italic align= valign= wrap shrink indent=
    sheet NAME
    use NAME                             go on with a sheet made before
    page PAPER ORIENTATION margins=L,R,T,B (inches) [fit-width|fit-page]
                                         fit-page: the print area on one page, wide and tall
    default-row POINTS
    columns A:B WIDTH                    column widths in characters
    rows A:B POINTS                      row heights
    hide A:B                             hidden rows
    cell REF|RANGE TEXT [STYLE]          a range is merged, the text in its first cell; "\\n" in
                                         TEXT is a line break
    number REF VALUE [STYLE]
    fill RANGE STYLE                     style without a value (wrapped areas, blank fields)
    box RANGE [thin|medium|hair|dotted]  the outline of a range
    border RANGE SIDES KIND              SIDES: any of l r t b (e.g. "b" or "lr")
    print-area RANGE
    for VAR in A..B [NAME=EXPR]...        repeat the lines up to "end"; {EXPR} in a line is
    end                                  replaced by its value (VAR and the lets are known)
    let NAME = EXPR                      a value for {EXPR} (lists allowed: ["a", "b"])

Document lines:
    document NAME
    font FAMILY
    page WIDTHmm HEIGHTmm margins=L,R,T,B (mm) [vertical]
    para [size=] [align=] [indent=mm] [before=pt] [after=pt] [bold] TEXT...   one paragraph; the
                                         TEXT words are runs of one paragraph (a placeholder
                                         may be split over them)
    box x=mm y=mm w=mm h=mm [vertical] [line=pt]     an outlined text box (with its VML form)
      para ...                           its paragraphs
    end
"""
import ast
import re
import shlex
import sys
import zipfile
from pathlib import Path
from xml.sax.saxutils import escape

FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def attr(s):
    return escape(str(s), {'"': "&quot;"})


def write_zip(path, parts):
    path.parent.mkdir(parents=True, exist_ok=True)
    tmp = path.with_name(path.name + ".tmp")
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)
    tmp.replace(path)


HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


# ---- description reading --------------------------------------------------------------------

def expand(lines, env):
    """Expands for-blocks and {EXPR} substitutions; yields (lineno, words)."""
    out = []
    i = 0
    while i < len(lines):
        no, raw = lines[i]
        line = strip_comment(raw)
        i += 1
        if not line:
            continue
        line = re.sub(r"\{([^{}]+)\}", lambda m: str(eval(m.group(1), {"__builtins__": {}}, env)), line)
        words = shlex.split(line)
        if words[0] == "let":
            text = line.split(None, 1)[1]
            name, expr = text.split("=", 1)
            env[name.strip()] = ast.literal_eval(expr.strip()) if expr.strip()[:1] in "[\"'" else eval(expr, {"__builtins__": {}}, env)
            continue
        if words[0] == "for":
            var = words[1]
            a, b = words[3].split("..")
            lets = words[4:]
            body, depth = [], 1
            while i < len(lines):
                bno, braw = lines[i]
                i += 1
                head = strip_comment(braw).split()
                if head and head[0] == "for":
                    depth += 1
                if head and head[0] == "end":
                    depth -= 1
                    if depth == 0:
                        break
                body.append((bno, braw))
            for v in range(int(a), int(b) + 1):
                inner = dict(env)
                inner[var] = v
                for let in lets:
                    name, expr = let.split("=", 1)
                    inner[name] = eval(expr, {"__builtins__": {}}, inner)
                out.extend(expand(body, inner))
            continue
        out.append((no, words))
    return out


def strip_comment(raw):
    # A '#' inside quotes is text; outside it starts a comment.
    quote = None
    for k, ch in enumerate(raw):
        if quote:
            if ch == quote:
                quote = None
        elif ch in "\"'":
            quote = ch
        elif ch == "#":
            return raw[:k].strip()
    return raw.strip()


def options(words):
    opts, rest = {}, []
    for w in words:
        if "=" in w and re.match(r"^[a-z-]+=", w):
            k, v = w.split("=", 1)
            opts[k] = v
        else:
            rest.append(w)
    return opts, rest


# ---- workbooks ------------------------------------------------------------------------------

def col_num(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


def col_name(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def parse_ref(ref):
    m = re.fullmatch(r"([A-Z]+)(\d+)", ref)
    if not m:
        raise ValueError("not a cell: " + ref)
    return int(m.group(2)), col_num(m.group(1))


def parse_range(text):
    a, _, b = text.partition(":")
    r1, c1 = parse_ref(a)
    r2, c2 = parse_ref(b) if b else (r1, c1)
    return min(r1, r2), min(c1, c2), max(r1, r2), max(c1, c2)


class Sheet:
    def __init__(self, name):
        self.name = name
        self.cells = {}          # (r, c) -> {"value", "kind", "style"}
        self.borders = {}        # (r, c) -> {side: kind}
        self.merges = []
        self.cols = {}
        self.heights = {}
        self.hidden = set()
        self.default_row = 13.5
        self.paper = 9
        self.orientation = "portrait"
        self.margins = (0.5, 0.5, 0.6, 0.6)
        self.fit_width = False
        self.fit_page = False
        self.print_area = None

    def cell(self, r, c):
        return self.cells.setdefault((r, c), {"value": None, "kind": None, "style": None})


class Workbook:
    def __init__(self, name):
        self.name = name
        self.font = ("Noto Serif CJK JP", 10.5)
        self.styles = {}
        self.sheets = []

    def build(self):
        fonts, xfs, borders = [], [], []

        def font_id(size, bold, italic):
            key = (size, bold, italic)
            if key not in fonts:
                fonts.append(key)
            return fonts.index(key)

        def border_id(b):
            key = tuple(sorted(b.items()))
            if key not in borders:
                borders.append(key)
            return borders.index(key)

        font_id(self.font[1], False, False)
        border_id({})
        xfs.append((0, 0, ()))

        def xf_id(style_name, border):
            st = self.styles.get(style_name, {}) if style_name else {}
            f = font_id(float(st.get("size", self.font[1])), "bold" in st, "italic" in st)
            b = border_id(border or {})
            align = tuple(sorted((k, v) for k, v in st.items() if k in ("align", "valign", "wrap", "shrink", "indent")))
            key = (f, b, align)
            if key not in xfs:
                xfs.append(key)
            return xfs.index(key)

        sheet_xml = []
        for sh in self.sheets:
            rows = {}
            keys = set(sh.cells) | set(sh.borders)
            for (r, c) in keys:
                rows.setdefault(r, []).append(c)
            for r in list(sh.heights) + list(sh.hidden):
                rows.setdefault(r, [])
            out = [HEAD, '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">']
            out.append('<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>' if sh.fit_width or sh.fit_page else "")
            out.append('<sheetViews><sheetView workbookViewId="0"%s showGridLines="0"/></sheetViews>'
                       % (' tabSelected="1"' if sh is self.sheets[0] else ""))
            out.append('<sheetFormatPr defaultRowHeight="%s" customHeight="1"/>' % sh.default_row)
            if sh.cols:
                out.append("<cols>")
                for c in sorted(sh.cols):
                    out.append('<col min="%d" max="%d" width="%s" customWidth="1"/>' % (c, c, sh.cols[c]))
                out.append("</cols>")
            out.append("<sheetData>")
            for r in sorted(rows):
                ra = ' r="%d"' % r
                if r in sh.heights:
                    ra += ' ht="%s" customHeight="1"' % sh.heights[r]
                if r in sh.hidden:
                    ra += ' hidden="1"'
                cells = []
                for c in sorted(set(rows[r])):
                    d = sh.cells.get((r, c), {"value": None, "kind": None, "style": None})
                    s = xf_id(d["style"], sh.borders.get((r, c)))
                    ref = col_name(c) + str(r)
                    sa = ' s="%d"' % s if s else ""
                    if d["value"] is None:
                        cells.append('<c r="%s"%s/>' % (ref, sa))
                    elif d["kind"] == "number":
                        cells.append('<c r="%s"%s><v>%s</v></c>' % (ref, sa, d["value"]))
                    else:
                        cells.append('<c r="%s"%s t="inlineStr"><is><t xml:space="preserve">%s</t></is></c>'
                                     % (ref, sa, escape(d["value"])))
                out.append("<row%s>%s</row>" % (ra, "".join(cells)))
            out.append("</sheetData>")
            if sh.merges:
                out.append('<mergeCells count="%d">' % len(sh.merges))
                for m in sh.merges:
                    out.append('<mergeCell ref="%s"/>' % m)
                out.append("</mergeCells>")
            l, rgt, t, b = sh.margins
            out.append('<pageMargins left="%s" right="%s" top="%s" bottom="%s" header="0.2" footer="0.2"/>' % (l, rgt, t, b))
            fit = ' fitToWidth="1" fitToHeight="%d"' % (1 if sh.fit_page else 0) if sh.fit_width or sh.fit_page else ""
            out.append('<pageSetup paperSize="%d" orientation="%s"%s/>' % (sh.paper, sh.orientation, fit))
            out.append("</worksheet>")
            sheet_xml.append("".join(out))

        styles = [HEAD, '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">']
        styles.append('<fonts count="%d">' % len(fonts))
        for size, bold, italic in fonts:
            styles.append("<font>%s%s<sz val=\"%s\"/><name val=\"%s\"/><charset val=\"128\"/></font>"
                          % ("<b/>" if bold else "", "<i/>" if italic else "", size, attr(self.font[0])))
        styles.append("</fonts>")
        styles.append('<fills count="2"><fill><patternFill patternType="none"/></fill>'
                      '<fill><patternFill patternType="gray125"/></fill></fills>')
        styles.append('<borders count="%d">' % len(borders))
        for b in borders:
            d = dict(b)
            parts = []
            for side in ("left", "right", "top", "bottom"):
                k = d.get(side[0])
                parts.append('<%s style="%s"><color rgb="FF000000"/></%s>' % (side, k, side) if k else "<%s/>" % side)
            styles.append("<border>%s<diagonal/></border>" % "".join(parts))
        styles.append("</borders>")
        styles.append('<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>')
        styles.append('<cellXfs count="%d">' % len(xfs))
        for f, b, align in xfs:
            a = dict(align)
            al = ""
            if a:
                m = {"align": "horizontal", "valign": "vertical"}
                al = "<alignment%s/>" % "".join(
                    ' %s="%s"' % (m.get(k, k if k != "wrap" else "wrapText"), "1" if k in ("wrap", "shrink") else v)
                    for k, v in sorted(a.items()) if k != "shrink") if not ("shrink" in a and len(a) == 1) else ""
                if "shrink" in a:
                    al = al[:-2] + ' shrinkToFit="1"/>' if al else '<alignment shrinkToFit="1"/>'
            styles.append('<xf numFmtId="0" fontId="%d" fillId="0" borderId="%d" xfId="0"%s%s%s>%s</xf>'
                          % (f, b, ' applyFont="1"' if f else "", ' applyBorder="1"' if b else "",
                             ' applyAlignment="1"' if al else "", al))
        styles.append("</cellXfs>")
        styles.append('<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>')
        styles.append("</styleSheet>")

        wb = [HEAD, '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">',
              '<bookViews><workbookView activeTab="0"/></bookViews><sheets>']
        for i, sh in enumerate(self.sheets, 1):
            wb.append('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (attr(sh.name), i, i))
        wb.append("</sheets>")
        areas = [(i, sh) for i, sh in enumerate(self.sheets) if sh.print_area]
        if areas:
            wb.append("<definedNames>")
            for i, sh in areas:
                r1, c1, r2, c2 = parse_range(sh.print_area)
                wb.append('<definedName name="_xlnm.Print_Area" localSheetId="%d">\'%s\'!$%s$%d:$%s$%d</definedName>'
                          % (i, escape(sh.name), col_name(c1), r1, col_name(c2), r2))
            wb.append("</definedNames>")
        wb.append("</workbook>")

        n = len(self.sheets)
        ct = [HEAD, '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
              '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
              '<Default Extension="xml" ContentType="application/xml"/>',
              '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>',
              '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>']
        for i in range(1, n + 1):
            ct.append('<Override PartName="/xl/worksheets/sheet%d.xml" '
                      'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % i)
        ct.append("</Types>")
        rels = [HEAD, '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
                '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>',
                "</Relationships>"]
        wbrels = [HEAD, '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">']
        for i in range(1, n + 1):
            wbrels.append('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
                          'Target="worksheets/sheet%d.xml"/>' % (i, i))
        wbrels.append('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
                      'Target="styles.xml"/>' % (n + 1))
        wbrels.append("</Relationships>")
        parts = [("[Content_Types].xml", "".join(ct)), ("_rels/.rels", "".join(rels)),
                 ("xl/workbook.xml", "".join(wb)), ("xl/_rels/workbook.xml.rels", "".join(wbrels)),
                 ("xl/styles.xml", "".join(styles))]
        for i, x in enumerate(sheet_xml, 1):
            parts.append(("xl/worksheets/sheet%d.xml" % i, x))
        return parts


PAPERS = {"A4": 9, "A3": 8, "B5": 13, "B4": 12}


def read_workbook(lines):
    wb, sh = None, None
    for no, w in lines:
        cmd, args = w[0], w[1:]
        try:
            if cmd == "workbook":
                wb = Workbook(args[0])
            elif cmd == "font":
                wb.font = (args[0], float(args[1]))
            elif cmd == "style":
                opts, flags = options(args[1:])
                st = dict(opts)
                for f in flags:
                    st[f] = "1"
                wb.styles[args[0]] = st
            elif cmd == "sheet":
                sh = Sheet(args[0])
                wb.sheets.append(sh)
            elif cmd == "use":
                sh = next(x for x in wb.sheets if x.name == args[0])
            elif cmd == "page":
                opts, rest = options(args)
                sh.paper = PAPERS[rest[0]]
                sh.orientation = rest[1]
                if "margins" in opts:
                    sh.margins = tuple(float(x) for x in opts["margins"].split(","))
                sh.fit_width = "fit-width" in rest
                sh.fit_page = "fit-page" in rest
            elif cmd == "default-row":
                sh.default_row = float(args[0])
            elif cmd == "columns":
                a, _, b = args[0].partition(":")
                for c in range(col_num(a), col_num(b or a) + 1):
                    sh.cols[c] = float(args[1])
            elif cmd == "rows":
                a, _, b = args[0].partition(":")
                for r in range(int(a), int(b or a) + 1):
                    sh.heights[r] = float(args[1])
            elif cmd == "hide":
                a, _, b = args[0].partition(":")
                sh.hidden.update(range(int(a), int(b or a) + 1))
            elif cmd in ("cell", "number", "fill"):
                r1, c1, r2, c2 = parse_range(args[0])
                if cmd == "fill":
                    value, style = None, args[1]
                else:
                    value, style = args[1], args[2] if len(args) > 2 else None
                    if cmd == "cell":
                        value = value.replace("\\n", "\n")
                for r in range(r1, r2 + 1):
                    for c in range(c1, c2 + 1):
                        sh.cell(r, c)["style"] = style
                d = sh.cell(r1, c1)
                d["value"] = value
                d["kind"] = "number" if cmd == "number" else "text"
                if (r1, c1) != (r2, c2) and cmd != "fill":
                    sh.merges.append(args[0])
                elif cmd == "fill" and (r1, c1) != (r2, c2) and len(args) > 2 and args[2] == "merge":
                    sh.merges.append(args[0])
            elif cmd == "box":
                r1, c1, r2, c2 = parse_range(args[0])
                kind = args[1] if len(args) > 1 else "thin"
                for c in range(c1, c2 + 1):
                    sh.borders.setdefault((r1, c), {})["t"] = kind
                    sh.borders.setdefault((r2, c), {})["b"] = kind
                for r in range(r1, r2 + 1):
                    sh.borders.setdefault((r, c1), {})["l"] = kind
                    sh.borders.setdefault((r, c2), {})["r"] = kind
            elif cmd == "border":
                r1, c1, r2, c2 = parse_range(args[0])
                for r in range(r1, r2 + 1):
                    for c in range(c1, c2 + 1):
                        for side in args[1]:
                            sh.borders.setdefault((r, c), {})[side] = args[2]
            elif cmd == "print-area":
                sh.print_area = args[0]
            else:
                raise ValueError("unknown line")
        except Exception as e:  # noqa: BLE001 - report the line
            raise SystemExit("line %d: %s: %s" % (no, " ".join(w), e))
    return wb


# ---- documents ------------------------------------------------------------------------------

EMU_PER_MM = 36000
TWIP_PER_MM = 1440 / 25.4


def run_xml(text, size, bold, font):
    rpr = '<w:rPr><w:rFonts w:ascii="%s" w:eastAsia="%s" w:hAnsi="%s"/>%s<w:sz w:val="%d"/><w:szCs w:val="%d"/></w:rPr>' % (
        attr(font), attr(font), attr(font), "<w:b/>" if bold else "", round(size * 2), round(size * 2))
    return '<w:r>%s<w:t xml:space="preserve">%s</w:t></w:r>' % (rpr, escape(text))


def para_xml(words, font, default_size):
    opts, texts = options(words)
    size = float(opts.get("size", default_size))
    bold = "bold" in texts
    texts = [t for t in texts if t != "bold"]
    ppr = ['<w:spacing w:before="%d" w:after="%d" w:line="240" w:lineRule="auto"/>'
           % (round(float(opts.get("before", 0)) * 20), round(float(opts.get("after", 0)) * 20))]
    if "indent" in opts:
        ppr.append('<w:ind w:left="%d"/>' % round(float(opts["indent"]) * TWIP_PER_MM))
    if "align" in opts:
        ppr.append('<w:jc w:val="%s"/>' % {"center": "center", "right": "right", "left": "left"}[opts["align"]])
    return "<w:p><w:pPr>%s</w:pPr>%s</w:p>" % ("".join(ppr), "".join(run_xml(t, size, bold, font) for t in texts))


def box_xml(opts, flags, paras, index):
    x, y = float(opts["x"]), float(opts["y"])
    w, h = float(opts["w"]), float(opts["h"])
    line = float(opts.get("line", 0.75))
    vertical = "vertical" in flags
    content = "<w:txbxContent>%s</w:txbxContent>" % "".join(paras)
    ex = lambda mm: str(round(mm * EMU_PER_MM))  # noqa: E731
    pt = lambda mm: "%.2fpt" % (mm * 72 / 25.4)  # noqa: E731
    choice = (
        '<w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="%d" behindDoc="0" '
        'locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>'
        '<wp:positionH relativeFrom="page"><wp:posOffset>%s</wp:posOffset></wp:positionH>'
        '<wp:positionV relativeFrom="page"><wp:posOffset>%s</wp:posOffset></wp:positionV>'
        '<wp:extent cx="%s" cy="%s"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/>'
        '<wp:docPr id="%d" name="テキスト ボックス %d"/><wp:cNvGraphicFramePr/>'
        '<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
        '<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:wsp><wps:cNvSpPr txBox="1"/>'
        '<wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="%s" cy="%s"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
        '<a:noFill/><a:ln w="%d"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></wps:spPr>'
        '<wps:txbx>%s</wps:txbx><wps:bodyPr rot="0" vert="%s" wrap="square" lIns="91440" tIns="45720" rIns="91440" bIns="45720" anchor="t">'
        '<a:noAutofit/></wps:bodyPr></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>'
        % (index + 1, ex(x), ex(y), ex(w), ex(h), index + 1, index, ex(w), ex(h), round(line * 12700), content,
           "eaVert" if vertical else "horz"))
    fallback = (
        '<w:pict><v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">'
        '<v:stroke joinstyle="miter"/><v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>'
        '<v:shape id="Text Box %d" o:spid="_x0000_s%d" type="#_x0000_t202" filled="f" strokeweight="%.2fpt" '
        'style="position:absolute;margin-left:%s;margin-top:%s;width:%s;height:%s;z-index:%d;'
        'mso-position-horizontal-relative:page;mso-position-vertical-relative:page%s">'
        '<v:textbox%s>%s</v:textbox></v:shape></w:pict>'
        % (index, 1025 + index, line, pt(x), pt(y), pt(w), pt(h), index + 1,
           ";layout-flow:vertical-ideographic" if vertical else "",
           ' style="layout-flow:vertical-ideographic"' if vertical else "", content))
    return ('<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps">%s</mc:Choice><mc:Fallback>%s</mc:Fallback>'
            '</mc:AlternateContent></w:r></w:p>' % (choice, fallback))


def read_document(lines):
    name, font, size = None, "Noto Serif CJK JP", 12
    page = None
    body = []
    box = None
    boxes = 0
    for no, w in lines:
        cmd, args = w[0], w[1:]
        try:
            if cmd == "document":
                name = args[0]
            elif cmd == "font":
                font = args[0]
                if len(args) > 1:
                    size = float(args[1])
            elif cmd == "page":
                opts, rest = options(args)
                page = (float(rest[0].rstrip("m")), float(rest[1].rstrip("m")),
                        [float(v) for v in opts.get("margins", "20,20,20,20").split(",")], "vertical" in rest)
            elif cmd == "para":
                (box[2] if box else body).append(para_xml(args, font, size))
            elif cmd == "box":
                opts, flags = options(args)
                box = (opts, flags, [])
            elif cmd == "end":
                boxes += 1
                body.append(box_xml(box[0], box[1], box[2] or ["<w:p/>"], boxes))
                box = None
            else:
                raise ValueError("unknown line")
        except Exception as e:  # noqa: BLE001 - report the line
            raise SystemExit("line %d: %s: %s" % (no, " ".join(w), e))
    width, height, (l, r, t, b), vertical = page
    tw = lambda mm: round(mm * TWIP_PER_MM)  # noqa: E731
    sect = ('<w:sectPr><w:pgSz w:w="%d" w:h="%d"%s/><w:pgMar w:top="%d" w:right="%d" w:bottom="%d" w:left="%d" '
            'w:header="0" w:footer="0" w:gutter="0"/>%s<w:docGrid w:linePitch="360"/></w:sectPr>'
            % (tw(width), tw(height), ' w:orient="landscape"' if width > height else "", tw(t), tw(r), tw(b), tw(l),
               '<w:textDirection w:val="tbRl"/>' if vertical else ""))
    doc = (HEAD + '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
           'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
           'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
           'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
           'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
           'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
           'xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
           'mc:Ignorable="wps"><w:body>%s%s</w:body></w:document>' % ("".join(body), sect))
    styles = (HEAD + '<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults>'
              '<w:rPrDefault><w:rPr><w:rFonts w:ascii="%s" w:eastAsia="%s" w:hAnsi="%s"/><w:sz w:val="%d"/>'
              '<w:lang w:val="ja-JP" w:eastAsia="ja-JP"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>'
              '<w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>'
              '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style></w:styles>'
              % (attr(font), attr(font), attr(font), round(size * 2)))
    ct = (HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
          '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
          "</Types>")
    rels = (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
            'Target="word/document.xml"/></Relationships>')
    drels = (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
             'Target="styles.xml"/></Relationships>')
    return name, [("[Content_Types].xml", ct), ("_rels/.rels", rels), ("word/document.xml", doc),
                  ("word/_rels/document.xml.rels", drels), ("word/styles.xml", styles)]


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    out = Path(argv[1])
    for desc in argv[2:]:
        raw = Path(desc).read_text(encoding="utf-8").splitlines()
        lines = expand([(i + 1, l) for i, l in enumerate(raw)], {})
        if not lines:
            continue
        if lines[0][1][0] == "workbook":
            wb = read_workbook(lines)
            write_zip(out / wb.name, wb.build())
        elif lines[0][1][0] == "document":
            name, parts = read_document(lines)
            write_zip(out / name, parts)
        else:
            raise SystemExit("%s: starts with neither workbook nor document" % desc)


if __name__ == "__main__":
    main(sys.argv)
