"""Opens a libsodium sealed box through ctypes (the standard library only), to check that what
the command line sealed opens for its recipient."""
import base64
import ctypes
import ctypes.util


def _sodium():
    name = ctypes.util.find_library("sodium") or "libsodium.so.23"
    lib = ctypes.CDLL(name)
    if lib.sodium_init() < 0:
        raise RuntimeError("libsodium would not start")
    return lib


def open_sealed(sealed_b64, public_b64, private_b64):
    """The plain bytes, or None when the box does not open with this key pair."""
    lib = _sodium()
    sealed = base64.b64decode(sealed_b64)
    public, private = base64.b64decode(public_b64), base64.b64decode(private_b64)
    overhead = lib.crypto_box_sealbytes()
    if len(sealed) < overhead:
        return None
    out = ctypes.create_string_buffer(len(sealed) - overhead)
    status = lib.crypto_box_seal_open(out, sealed, ctypes.c_ulonglong(len(sealed)), public, private)
    return out.raw if status == 0 else None
