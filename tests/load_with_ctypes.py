"""The reference host and the module loaded by Python's ctypes, as a script host would load them.

    python3 load_with_ctypes.py local|global LIBVASDOR LIBBRANTEL LIBTRELM

Loads libvasdor.so and libbrantel.so with RTLD_LOCAL or RTLD_GLOBAL, then libtrelm.so, quotes
a text through FNSQLFMT and calls TRELM on one loan of process type P at the fixed rate 1.5 % a
month (10 installments of 500,000: k = 50,000, then i = 7,500), reading the posted line back
from the host's GLO_TAB_N entry buffer by the byte offsets of host/records.h. Exits non-zero,
saying what differs, when anything does.
"""
import ctypes
import sys

# Byte offsets of host/records.h.
CMP_CPTO_K, CMP_CPTO_I, CMP_TASA_I, CMP_TPTASA = 36, 46, 59, 105
TAB_N_CONCEPTO, TAB_N_VALOR, TAB_N_FACTOR = 0, 13, 89


def put_text(address, text):
    data = text.encode() + b"\0"
    ctypes.memmove(address, data, len(data))


def main(argv):
    if len(argv) != 5 or argv[1] not in ("local", "global"):
        sys.exit("usage: load_with_ctypes.py local|global LIBVASDOR LIBBRANTEL LIBTRELM")
    mode = ctypes.RTLD_GLOBAL if argv[1] == "global" else ctypes.RTLD_LOCAL
    vasdor = ctypes.CDLL(argv[2], mode=mode)
    brantel = ctypes.CDLL(argv[3], mode=mode)
    module = ctypes.CDLL(argv[4])

    fnsqlfmt = brantel.FNSQLFMT
    fnsqlfmt.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
    fnsqlfmt.restype = ctypes.c_size_t
    out = ctypes.create_string_buffer(16)
    length = fnsqlfmt(b"O'R", out, len(out))
    if (length, out.value) != (6, b"'O''R'"):
        sys.exit(f"FNSQLFMT(O'R) gave {length} {out.value!r}, not 6 b\"'O''R'\"")

    instance = vasdor.RTL_Instance
    instance.argtypes = [ctypes.c_void_p]
    instance.restype = ctypes.c_void_p
    cmp = instance(ctypes.addressof(ctypes.c_char.in_dll(vasdor, "CMP_RECORD")))
    if not cmp:
        sys.exit("RTL_Instance(&CMP_RECORD) answered NULL")
    put_text(cmp + CMP_CPTO_K, "K1")
    put_text(cmp + CMP_CPTO_I, "I1")
    put_text(cmp + CMP_TPTASA, "Fija")
    ctypes.c_double.from_address(cmp + CMP_TASA_I).value = 1.5
    put_text(ctypes.addressof(ctypes.c_char.in_dll(vasdor, "GLO_STRING")), "P")
    ctypes.c_int32.in_dll(vasdor, "GLO_NUMERO").value = 10
    ctypes.c_double.in_dll(vasdor, "GLO_VALORES").value = 500000.0

    module.TRELM.restype = None
    module.TRELM()

    entry = ctypes.addressof(ctypes.c_char.in_dll(vasdor, "GLO_TAB_N"))
    posted = (ctypes.string_at(entry + TAB_N_CONCEPTO).decode(),
              ctypes.c_double.from_address(entry + TAB_N_VALOR).value,
              ctypes.c_double.from_address(entry + TAB_N_FACTOR).value)
    if posted != ("I1", 500000.0 * 0.015, 1.5):
        sys.exit(f"the entry buffer holds {posted}, not ('I1', 7500.0, 1.5)")
    print(f"load_with_ctypes: {argv[1]}: loaded and called")


if __name__ == "__main__":
    main(sys.argv)
