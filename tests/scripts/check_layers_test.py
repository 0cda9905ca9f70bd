#!/usr/bin/env python3
"""Cases of scripts/check_layers.py on scratch source trees: what it must refuse and pass."""
import importlib.util
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check_layers.py")
module_spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(check_layers)

# Headers every scratch tree has, as the real tree has them.
BASE = {
    "core/logger.h": "#pragma once\n",
    "script/luainterface.h": "#pragma once\n",
    "script/luainterface_p.h": "#pragma once\n#include <lua.hpp>\n",
    "platform/platformwindow.h": "#pragma once\n#include \"core/logger.h\"\n",
    "graphics/gl/gl.h": "#pragma once\n#include <GL/glew.h>\n",
    "graphics/gl/glext.h": "#pragma once\n#include \"graphics/gl/gl.h\"\n",
    "graphics/painter.h": "#pragma once\n#include \"platform/platformwindow.h\"\n",
    "ui/uiwidget.h": "#pragma once\n#include \"graphics/painter.h\"\n",
    "net/connection.h": "#pragma once\n",
    "sound/soundmanager.h": "#pragma once\n",
    "game/thing.h": "#pragma once\n#include \"ui/uiwidget.h\"\n#include \"net/connection.h\"\n",
    "assets/thingtype.h": "#pragma once\n#include \"graphics/painter.h\"\n",
    "map/map.h": "#pragma once\n",
    "protocol/protocolgame.h": "#pragma once\n",
}


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**BASE, **files}.items():
            path = os.path.join(root, "src", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return check_layers.check(root)


class CheckLayersTest(unittest.TestCase):
    def test_refused(self):
        # (scratch file, its text, words the refusal must name)
        cases = [
            ("graphics/scratch.cpp", '#include "ui/uiwidget.h"\n', ["src/graphics/scratch.cpp:1", "graphics may not include ui"]),
            ("core/scratch.h", '#pragma once\n#include "platform/platformwindow.h"\n', ["core may not include platform"]),
            ("net/scratch.cpp", '#include "sound/soundmanager.h"\n', ["net may not include sound"]),
            ("ui/scratch.cpp", '#include "game/thing.h"\n', ["ui may not include game"]),
            ("script/scratch.cpp", '#include "fwapi/fwapi.h"\n', ["core may not include fwapi"]),
            ("sound/scratch.cpp", '#include "assets/thingtype.h"\n', ["sound may not include game"]),
            ("graphics/scratch.cpp", "#include <lua.hpp>\n", ["<lua.hpp>", "script engine"]),
            ("fwapi/scratch.cpp", "#include <lauxlib.h>\n", ["<lauxlib.h>", "script engine"]),
            ("app/scratch.cpp", '#include "graphics/gl/gl.h"\n', ["private to library graphics", "<GL/glew.h>"]),
            ("app/scratch.cpp", '#include "graphics/gl/glext.h"\n', ["private to library graphics", "graphics/gl/gl.h"]),
            ("ui/scratch.cpp", '#include "script/luainterface_p.h"\n', ["private to library core"]),
            ("assets/scratch.cpp", '#include "game/thing.h"\n', ["src/assets/scratch.cpp:1", "ground floor of library game"]),
            ("assets/scratch.h", '#pragma once\n#include "map/map.h"\n', ["src/assets/scratch.h:2", "may not include game/, map/, protocol/"]),
            ("assets/sub/scratch.cpp", '#include "protocol/protocolgame.h"\n', ["ground floor of library game"]),
        ]
        for rel, text, words in cases:
            with self.subTest(file=rel, text=text):
                faults = run_check({rel: text})
                self.assertEqual(len(faults), 1, faults)
                for word in words:
                    self.assertIn(word, faults[0])

    def test_passed(self):
        cases = [
            ("graphics/scratch.cpp", '#include "core/logger.h"\n#include "platform/platformwindow.h"\n'),
            ("game/scratch.cpp", '#include "ui/uiwidget.h"\n#include "net/connection.h"\n#include "sound/soundmanager.h"\n'),
            ("sound/scratch.cpp", '#include "assets/sounds.pb.h"\n'),
            ("html/scratch.cpp", '#include "ui/uiwidget.h"\n'),
            ("script/scratch.cpp", '#include <lua.hpp>\n#include "script/luainterface_p.h"\n'),
            ("graphics/scratch.cpp", '#include "graphics/gl/glext.h"\n'),
            ("app/scratch.cpp", '#include "game/thing.h"\n#include "fwapi/fwapi.h"\n'),
            ("core/scratch.cpp", "#include <vector>\n#include <absl/container/flat_hash_map.h>\n"),
            ("assets/scratch.cpp", '#include "assets/thingtype.h"\n#include "assets/appearances.pb.h"\n#include "net/connection.h"\n'),
            ("game/scratch.cpp", '#include "assets/thingtype.h"\n#include "map/map.h"\n#include "protocol/protocolgame.h"\n'),
            ("map/scratch.cpp", '#include "game/thing.h"\n#include "assets/thingtype.h"\n'),
        ]
        for rel, text in cases:
            with self.subTest(file=rel, text=text):
                self.assertEqual(run_check({rel: text}), [])

    def test_listed_exception_passes(self):
        files = {"app/scratch.cpp": '#include "graphics/gl/gl.h"\n'}
        saved = list(check_layers.EXCEPTIONS)
        try:
            check_layers.EXCEPTIONS.append(("app/scratch.cpp", "graphics/gl/gl.h", "test"))
            self.assertEqual(run_check(files), [])
        finally:
            check_layers.EXCEPTIONS[:] = saved
        self.assertEqual(len(run_check(files)), 1)


if __name__ == "__main__":
    unittest.main()
