"""Where an installed tree keeps the library and the program. `cmake --install`
writes _layout.py beside this file with their folders relative to it, so the
tree may be moved; a checkout has no _layout.py and relies on the environment."""

import os
from typing import Optional

try:
    from ._layout import LIBRARY_DIR, PROGRAM_DIR
except ImportError:
    LIBRARY_DIR = PROGRAM_DIR = None


def _beside(relative: Optional[str], name: str) -> Optional[str]:
    if relative is None:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), relative, name))


def library_path(name: str) -> Optional[str]:
    return _beside(LIBRARY_DIR, name)


def program_path(name: str) -> Optional[str]:
    return _beside(PROGRAM_DIR, name)
