#!/usr/bin/env python3
"""Reference answers from expat for the XML reader's differential test.

Usage: zq_xml_expat_reference.py OUTDIR

Writes, for every document of the corpus, NNN.xml (the bytes) and NNN.expected (expat's
answer in the dump format below), and a manifest cases.txt with one line per document:
"NNN KIND NAME", where KIND is
  same          both readers must give the same answer,
  ours-accepts  a documented difference: expat refuses, our reader accepts,
  ours-rejects  a documented difference: expat accepts, our reader refuses.

Dump format, one event per line: "S name", "A name=value" (document order), "T text" (all text
between two element events, only when not empty), "E"; then "OK". A refused document is the
single line "ERROR". Bytes below 0x20 and the backslash are written as \\xNN.
"""

import os
import random
import sys
import xml.parsers.expat


def escape(data: bytes) -> str:
    out = []
    for b in data:
        if b < 0x20 or b == 0x5C:
            out.append("\\x%02X" % b)
        else:
            out.append(chr(b))
    return "".join(out)


def expat_dump(document: bytes) -> bytes:
    lines = []
    text = []

    def flush_text():
        if text:
            lines.append("T " + escape("".join(text).encode("utf-8")))
            text.clear()

    def start(name, attributes):
        flush_text()
        lines.append("S " + escape(name.encode("utf-8")))
        for i in range(0, len(attributes), 2):
            lines.append("A " + escape(attributes[i].encode("utf-8")) + "=" +
                         escape(attributes[i + 1].encode("utf-8")))

    def end(_name):
        flush_text()
        lines.append("E")

    parser = xml.parsers.expat.ParserCreate()
    parser.ordered_attributes = True
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text.append
    try:
        parser.Parse(document, True)
    except (xml.parsers.expat.ExpatError, LookupError, ValueError):
        return b"ERROR\n"
    lines.append("OK")
    return ("\n".join(lines) + "\n").encode("latin-1")


def genicam_like(seed: int, features: int) -> bytes:
    """A device description of the shape a sensor delivers: many feature nodes with attributes,
    tool tips holding references, formulas with escaped operators, comments and CDATA."""
    rng = random.Random(seed)
    out = ['<?xml version="1.0" encoding="utf-8"?>\r\n',
           '<!-- Generated description -->\r\n',
           '<RegisterDescription ModelName="ORVO" VendorName="Korvane" ToolTip="Profile sensor"'
           ' StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1"'
           ' SchemaSubMinorVersion="0" MajorVersion="6" MinorVersion="0" SubMinorVersion="13"'
           ' ProductGuid="0B9C1C5E-1B6B-4F5A-9F33-1A2B3C4D5E6F"'
           ' VersionGuid="5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A">\r\n']
    out.append('  <Category Name="Root" NameSpace="Standard">\r\n')
    for i in range(0, features, 10):
        out.append('    <pFeature>Group%d</pFeature>\r\n' % (i // 10))
    out.append('  </Category>\r\n')
    for i in range(features):
        kind = rng.choice(["Integer", "Float", "Enumeration", "Command", "IntReg", "SwissKnife"])
        name = "Feature%05d" % i
        out.append('  <%s Name="%s" NameSpace="Custom">\r\n' % (kind, name))
        out.append('    <ToolTip>Value of %s &lt;%d&gt; &amp; more &#xE9;t&#233;</ToolTip>\r\n'
                   % (name, i))
        out.append('    <Description><![CDATA[Free text with <markup> & ]] brackets]]></Description>\r\n')
        out.append('    <Visibility>%s</Visibility>\r\n' % rng.choice(["Beginner", "Expert", "Guru"]))
        if kind == "Enumeration":
            for e in range(rng.randint(2, 5)):
                out.append('    <EnumEntry Name="Entry%d" NameSpace="Custom">\r\n' % e)
                out.append('      <Value>%d</Value>\r\n' % e)
                out.append('    </EnumEntry>\r\n')
            out.append('    <pValue>%sReg</pValue>\r\n' % name)
        elif kind == "SwissKnife":
            out.append('    <pVariable Name="A">Feature%05d</pVariable>\r\n' % rng.randrange(features))
            out.append('    <Formula>(A &gt; 0) &amp;&amp; (A &lt; 100) ? A * 2 : 0</Formula>\r\n')
        elif kind == "IntReg":
            out.append('    <Address>0x%08X</Address>\r\n' % rng.randrange(1 << 32))
            out.append('    <Length>4</Length>\r\n')
            out.append("    <AccessMode>RW</AccessMode>\r\n")
            out.append("    <pPort>Device</pPort>\r\n")
            out.append("    <Endianess>BigEndian</Endianess>\r\n")
        else:
            out.append('    <pValue>%sReg</pValue>\r\n' % name)
            out.append('    <Min>%d</Min>\r\n    <Max>%d</Max>\r\n' % (-rng.randrange(1000), rng.randrange(100000)))
        if rng.random() < 0.1:
            out.append('    <!-- note on %s -->\r\n' % name)
        out.append('  </%s>\r\n' % kind)
    out.append('  <Port Name="Device" NameSpace="Standard"/>\r\n')
    out.append('</RegisterDescription>\r\n')
    return "".join(out).encode("utf-8")


SAME = [
    ("empty element", b"<a/>"),
    ("declaration and attributes", b'<?xml version="1.0"?>\n<root a="1" b=\'2\'>text</root>'),
    ("indented tree", b"<r>\n  <a>1</a>\n  <b>\n    <c/>\n  </b>\n</r>\n"),
    ("predefined entities", b"<a>&lt;&gt;&amp;&apos;&quot;</a>"),
    ("character references", b"<a>&#65;&#x42;&#233;&#x20AC;&#x1F600;&#0000067;</a>"),
    ("references in attributes", b"<a v='&lt;&#x41;&quot;&amp;'/>"),
    ("cdata with markup", b"<a>x<![CDATA[<b>&amp;</b>]]>y</a>"),
    ("cdata with brackets", b"<a><![CDATA[]] ]]]>z<![CDATA[]]></a>"),
    ("comments everywhere", b"<!-- one --><a><!-- two -->t<!---->u</a><!-- three -->"),
    ("processing instructions", b"<?pi data?><a><?x y?>t</a><?after?>"),
    ("doctype system", b'<!DOCTYPE a SYSTEM "a.dtd"><a/>'),
    ("doctype public", b'<!DOCTYPE a PUBLIC "-//X//DTD//EN" "a.dtd">\n<a/>'),
    ("doctype element declaration", b"<!DOCTYPE a [ <!ELEMENT a ANY> <!ATTLIST a x CDATA #IMPLIED> ]><a x='1'/>"),
    ("byte order mark", b'\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?><a>b</a>'),
    ("crlf in content", b"<a>1\r\n2\r\n</a>"),
    ("lone cr in content", b"<a>1\r2\r\r\n3</a>"),
    ("line ends in attributes", b'<a x="1\r\n2\r3\n4"/>'),
    ("tabs in attributes", b'<a x="1\t2" y="&#9;&#10;"/>'),
    ("utf-8 names and text", "<\u00e9t\u00e9 \u00e0='\u20ac'>\u00fc\u4e2d</\u00e9t\u00e9>".encode("utf-8")),
    ("spaces in tags", b'<a  b = "1"   c=\'2\' ></a >'),
    ("empty pair", b"<a></a>"),
    ("deep nesting", b"".join(b"<n%d>" % i for i in range(200)) + b"".join(b"</n%d>" % i for i in reversed(range(200)))),
    ("many attributes", b"<a " + b" ".join(b'k%d="v%d"' % (i, i) for i in range(100)) + b"/>"),
    ("mixed content", b"<a>x<b>y</b>z<c/>w</a>"),
    ("greater-than in text and values", b"<a x='>'>></a>"),
    ("white space only text", b"<a> \n\t </a>"),
    ("declaration with encoding and standalone", b"<?xml version='1.0' encoding='utf-8' standalone='yes'?><a/>"),
    ("quotes inside values", b"<a x='\"' y=\"'\"/>"),
    ("colon names", b'<x:a xmlns:x="urn:x" x:b="1"><x:c/></x:a>'),
    ("name characters", b"<_a-b.c:d9 e-f.g='1'/>"),
    ("brackets in text", b"<a>a]]b]c]</a>"),
    ("delete character", b"<a>\x7f</a>"),
    ("long text", b"<a>" + b"0123456789" * 5000 + b"</a>"),
    ("long attribute", b"<a v='" + b"x" * 20000 + b"'/>"),
    ("comment after root", b"<a/>\n<!-- c -->\n"),
    ("unclosed root", b"<a><b></b>"),
    ("mismatched close", b"<a></b>"),
    ("text before root", b"x<a/>"),
    ("undefined entity", b"<a>&foo;</a>"),
    ("zero character reference", b"<a>&#0;</a>"),
    ("surrogate reference", b"<a>&#xD800;</a>"),
    ("unquoted value", b"<a x=1/>"),
    ("cdata end in text", b"<a>]]></a>"),
    ("control character", b"<a>\x01</a>"),
    ("double hyphen in comment", b"<a><!-- -- --></a>"),
    ("doctype inside root", b"<a><!DOCTYPE a></a>"),
    ("name starting with digit", b"<1a/>"),
    ("empty document", b""),
    ("only a comment", b"<!-- nothing -->"),
    ("declaration not at start", b' <?xml version="1.0"?><a/>'),
    ("less-than in value", b"<a x='<'/>"),
    ("close tag first", b"</a>"),
    ("unclosed comment", b"<a><!-- </a>"),
    ("unclosed cdata", b"<a><![CDATA[ </a>"),
    ("attributes without space", b"<a b='1'c='2'/>"),
    ("bad standalone", b"<?xml version='1.0' standalone='maybe'?><a/>"),
    ("cdata outside root", b"<![CDATA[x]]><a/>"),
    ("reserved instruction target", b"<a><?XML x?></a>"),
    ("zero inside root", b"<a>\x00</a>"),
    ("generated description", genicam_like(7, 2500)),
]

DIFFERENT = [
    # After the root closes, only white space is read; anything else is ignored.
    ("text after root", b"<a/>x", "ours-accepts"),
    ("second root", b"<a/><b/>", "ours-accepts"),
    ("zero padding after root", b"<a>t</a>" + b"\x00" * 64, "ours-accepts"),
    ("zero-padded description", genicam_like(11, 300) + b"\x00" * 4096, "ours-accepts"),
    # Entities declared in an internal subset are not known to the tokenizer.
    ("internal entity", b'<!DOCTYPE a [ <!ENTITY e "x"> ]><a>&e;</a>', "ours-rejects"),
    # Repeated attributes are left to the handlers (the tree reader refuses them).
    ("repeated attribute", b"<a x='1' x='2'/>", "ours-accepts"),
    # Bytes from 0x80 pass unchanged; UTF-8 is not checked.
    ("invalid utf-8", b"<a>\xff\xfe</a>", "ours-accepts"),
]


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    manifest = []
    cases = [(name, doc, "same") for name, doc in SAME] + DIFFERENT
    for number, (name, document, kind) in enumerate(cases):
        stem = os.path.join(out_dir, "%03d" % number)
        with open(stem + ".xml", "wb") as f:
            f.write(document)
        with open(stem + ".expected", "wb") as f:
            f.write(expat_dump(document))
        manifest.append("%03d %s %s" % (number, kind, name))
    with open(os.path.join(out_dir, "cases.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
