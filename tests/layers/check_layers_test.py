#!/usr/bin/env python3
"""tools/check-layers on small trees: which includes it refuses, and what it says."""
import os, shutil, subprocess, sys, tempfile, unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECK = os.path.join(ROOT, "tools", "check-layers")

# (file, include, refused?, words of the message)
CASES = [
    ("src/net/socket_manager.cpp", "engine/log.h", False, None),
    ("src/net/socket_manager.cpp", "net/queue.h", False, None),
    ("src/net/socket_manager.cpp", "boot/main_component.h", True, "may not include 'boot'"),
    ("src/engine/object.cpp", "vellum/registry.h", True, "may not include 'vellum'"),
    ("src/net/socket_manager.cpp", "vellum/debugger.h", True, "behaviour code may not include the binding layer"),
    ("src/resources/lzma.cpp", "resources/bind/lzma_bind.h", True, "behaviour code may not include the binding layer"),
    ("src/net/socket_manager.cpp", "../vellum/debugger.h", True, "not a relative path"),
    ("src/net/bind/socket_manager_bind.cpp", "vellum/registry.h", False, None),
    ("src/net/bind/socket_manager_bind.cpp", "boot/script_client.h", True, "may not include 'boot'"),
    ("src/engine/bind/engine_bind.cpp", "vellum/registry.h", False, None),
    ("src/engine/bind/engine_bind.cpp", "net/tcp.h", True, "may not include 'net'"),
    ("src/boot/script_client.cpp", "vellum/state.h", False, None),
    ("src/boot/registry/host_registry.cpp", "net/bind/socket_manager_bind.h", False, None),
    ("app/main.cpp", "boot/main_component.h", False, None),
    ("src/modules/pb.c", "lua.h", False, None),
    ("src/nowhere/x.cpp", "engine/log.h", True, "is not in cmake/layers.txt"),
]


class CheckLayers(unittest.TestCase):
    def run_on(self, rel, include):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "cmake"))
            shutil.copy(os.path.join(ROOT, "cmake", "layers.txt"), os.path.join(root, "cmake"))
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write("// one concern\n#include <string>\n\n#include \"%s\"\n" % include)
            out = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
            return out.returncode, out.stdout

    def test_cases(self):
        for rel, include, refused, words in CASES:
            with self.subTest(file=rel, include=include):
                code, text = self.run_on(rel, include)
                self.assertEqual(code, 1 if refused else 0, text)
                if refused:
                    self.assertIn(rel + (":4:" if "nowhere" not in rel else ":"), text)
                    self.assertIn(words, text)


if __name__ == "__main__":
    unittest.main()
