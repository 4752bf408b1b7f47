#!/usr/bin/env python3
"""Writes the legacy parameter-set files of the tests into the directory given as argument:
one <name>.bin per case, each a zero-filled 309968-byte image with the fields of the case set
at their offsets (little-endian)."""
import os
import struct
import sys

SIZE = 309968

# (offset, struct format, value) per field; the file format is little-endian.
CASES = {
    "zeros": [],
    "kind_live": [(175454, "B", 0), (173406, "B", 4)],
    "kind_zmap": [(175454, "B", 1), (173406, "B", 4)],
    "kind_invalid": [(175454, "B", 2), (257547, "B", 0), (257548, "B", 77), (257545, "B", 1),
                     (249593, "B", 1), (249597, "b", 1), (273006, "<H", 1)],
    "enum_out_of_range": [(175454, "B", 1), (173406, "B", 9), (257545, "B", 7),
                          (257548, "B", 33), (255532, "B", 112), (255534, "<H", 50)],
    "gain_off": [(277122, "B", 100)],
    "gain_negative": [(277122, "B", 156)],
    "start_trigger": [(249594, "B", 1), (249595, "B", 1), (249598, "b", 2), (249599, "b", 1)],
    "reflection_on": [(173398, "b", 3), (173404, "<H", 9)],
    "reflection_negative": [(173398, "b", -2), (173404, "<H", 9)],
    "zmap_small": [(171452, "<f", -1.0), (171456, "<f", 0.0)],
    "precido_2": [(273006, "<H", 2), (257548, "B", 12)],
    "ready": [(255533, "B", 1)],
    "old_exposures": [(175454, "B", 1), (187354, "<H", 3), (187300, "B", 1), (187304, "<i", 100),
                      (187308, "<i", 200), (187350, "<H", 300), (187352, "<H", 400)],
    # Times 4 to 7 in their own older fields; those past the count must not be read.
    "old_exposures_5": [(187354, "<H", 5), (187300, "B", 1), (187304, "<i", 100),
                        (187308, "<i", 200), (187350, "<H", 300), (187352, "<H", 400),
                        (187362, "<H", 500), (187364, "<H", 600), (187366, "<H", 700),
                        (187368, "<H", 800)],
    "old_exposures_8": [(187354, "<H", 8), (187300, "B", 1), (187304, "<i", 100),
                        (187308, "<i", 200), (187350, "<H", 300), (187352, "<H", 400),
                        (187362, "<H", 500), (187364, "<H", 600), (187366, "<H", 700),
                        (187368, "<H", 800)],
    # The 64-bit times win over older fields that hold other values.
    "exposures_8": [(187354, "<H", 8), (187300, "B", 1), (187304, "<i", 9)]
                   + [(187350 + 2 * i, "<H", 9) for i in range(2)]
                   + [(187362 + 2 * i, "<H", 9) for i in range(4)]
                   + [(187380 + 8 * i, "<d", 10.5 + i) for i in range(8)],
    "dual_exposure": [(187300, "B", 1), (187304, "<i", 15), (187308, "<i", 25),
                      (187380, "<d", 11.5)],
    "count_9": [(187354, "<H", 9), (187380, "<d", 5.0)],
    "stop": [(178048, "5s", b"stop\0")],
    "stop_capital": [(178048, "5s", b"Stop\0")],
    "stop_longer": [(178048, "6s", b"stops\0")],
    "full": [(175454, "B", 1), (173406, "B", 8), (178048, "5s", b"stop\0"),
             (177776, "<H", 8192), (177778, "<H", 500), (173396, "B", 40), (173397, "B", 41),
             (273008, "<f", 0.25), (273012, "<f", 1.5), (273016, "<f", -2.5),
             (187354, "<H", 2), (187380, "<d", 123.5), (187388, "<d", 456.25),
             (187356, "<H", 3), (187358, "<H", 1), (187360, "<H", 90),
             (277122, "B", 20), (257547, "B", 1), (257548, "B", 200), (257545, "B", 1),
             (255530, "B", 2), (255531, "B", 4), (255532, "B", 1), (255534, "<H", 1000),
             (255536, "<H", 4), (255538, "<H", 6), (273006, "<H", 1),
             (171452, "<f", 0.01), (171456, "<f", 0.05),
             (277108, "<h", -3), (277110, "<h", 4), (277112, "<h", 640), (277114, "<h", 480)],
}


def image(fields, size=SIZE):
    data = bytearray(size)
    for offset, form, value in fields:
        struct.pack_into(form, data, offset, value)
    return bytes(data)


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    for name, fields in CASES.items():
        with open(os.path.join(directory, name + ".bin"), "wb") as out:
            out.write(image(fields))
    for name, size in (("size_short", SIZE - 1), ("size_long", SIZE + 1)):
        with open(os.path.join(directory, name + ".bin"), "wb") as out:
            out.write(image([], size))


if __name__ == "__main__":
    main()
