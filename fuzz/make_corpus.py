#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus: each case file (tests/cases/*.case.json) encoded in
the byte format that fuzz/host_image.h describes, one corpus file per case.

    python3 fuzz/make_corpus.py [CASE_DIR [CORPUS_DIR]]

Texts are cut to their field's capacity less one, as the host cuts an assignment; a case's
MNDC rows beyond the format's 64 and origins beyond 7 bytes are cut too. Run it again after
changing a case or the format, and commit the corpus files.
"""
import json
import pathlib
import struct
import sys

MAX_ROWS = 64
TEXT_CAPACITY = 21  # GLO_ANO, GLO_MES, GLO_STRING

SWITCH_NO_MNDC_TABLE = 0x20
SWITCH_TRACE_SETTING = 0x40
TRACE_KEY = "MSP:DEBUGTRELM"


def number(value):
    """A case's number: a JSON number, or "inf", "-inf", "nan"."""
    if isinstance(value, str):
        return float(value)
    return float(value)


def real(value):
    return struct.pack("<d", number(value))


def long(value):
    return struct.pack("<i", int(value))


def date(text):
    if not text:
        return bytes(4)
    year, month, day = (int(part) for part in text.split("-"))
    return bytes([day, month]) + struct.pack("<H", year)


def field(text, capacity):
    """A field text: a length byte, then the bytes; cut to capacity - 1 like an assignment."""
    data = text.encode("utf-8")[: capacity - 1]
    return bytes([len(data)]) + data


def long_text(text):
    data = text.encode("utf-8")[:255]
    return bytes([len(data)]) + data


def short_text(text):
    data = text.encode("utf-8")[:7]
    return bytes([len(data)]) + data


def encode(case):
    g = case.get("globals", {})
    msp = case.get("MSP", {})
    cmp = case.get("CMP", {})
    pcpr = case.get("PCPR", {})
    settings = case.get("settings", {})
    balances = case.get("balances", {})
    rows = case.get("MNDC", [])

    switches = 0
    if rows is None:
        switches |= SWITCH_NO_MNDC_TABLE
        rows = []
    if TRACE_KEY in settings:
        switches |= SWITCH_TRACE_SETTING

    out = bytearray([switches, 255])
    for key in ("ANO", "MES", "STRING"):
        out += field(g.get(key, ""), TEXT_CAPACITY)
    out += long(g.get("NUMERO", 0)) + real(g.get("VALORES", 0)) + real(g.get("TASA", 0))

    # Entry buffer: zero-filled, as a fresh host leaves it.
    out += bytes([0]) + field("", 5) + real(0) + field("", 4) + real(0)

    out += bytes([0])
    out += field(msp.get("EMPLEADO", ""), 21) + field(msp.get("N_PRESTAMO", ""), 69)
    out += real(msp.get("MONTO_T", 0))
    out += long(msp.get("CANT_1", 0)) + long(msp.get("DIVISOR", 0)) + long(msp.get("CANT_2", 0))
    out += date(msp.get("FECHA_K", "")) + date(msp.get("FECHA_I", ""))
    out += real(msp.get("VLR_K", 0)) + field(msp.get("AJUSTE", ""), 21)

    out += bytes([0])
    out += field(cmp.get("Cpto_k", ""), 10) + field(cmp.get("Cpto_i", ""), 13) + real(cmp.get("Tasa_i", 0))
    out += field(cmp.get("Cpto_S", ""), 5) + real(cmp.get("Tasa_S", 0))
    out += field(cmp.get("TpTasa", ""), 11) + field(cmp.get("SumaPtos_i", ""), 2) + real(cmp.get("Ptos_i", 0))
    out += field(cmp.get("Cpto_iM", ""), 16) + field(cmp.get("SumaPtos_iM", ""), 2)
    out += real(cmp.get("Ptos_iM", 0)) + real(cmp.get("Tasa_iM", 0))
    out += field(cmp.get("Origen_i", ""), 4) + field(cmp.get("Origen_iM", ""), 4)

    out += bytes([0]) + date(pcpr.get("F_INICIAL", "")) + date(pcpr.get("F_FINAL", ""))
    out += bytes([0])  # MNDC record before the call: zero-filled
    out += long_text(settings.get(TRACE_KEY, ""))
    for key in ("outstanding", "interest_base", "im_base"):
        out += real(balances.get(key, 0))

    for row in rows[:MAX_ROWS]:
        out += bytes([0]) + short_text(row.get("ORIGEN", "")) + date(row.get("FECHA", ""))
        out += real(row.get("VALOR_1", 0)) + real(row.get("VALOR_2", 0))
    return bytes(out)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    cases = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "tests" / "cases"
    corpus = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else root / "fuzz" / "corpus"
    corpus.mkdir(parents=True, exist_ok=True)
    files = sorted(cases.glob("*.case.json"))
    if not files:
        sys.exit(f"make_corpus.py: no *.case.json in {cases}")
    for path in files:
        name = path.name[: -len(".case.json")]
        try:
            data = encode(json.loads(path.read_text(encoding="utf-8")))
        except (ValueError, KeyError, TypeError, AttributeError) as e:
            sys.exit(f"make_corpus.py: {path}: {e}")
        (corpus / name).write_bytes(data)
        print(f"{corpus / name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
