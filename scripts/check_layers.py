#!/usr/bin/env python3
"""Refuses includes that break the library layering of src/.

    scripts/check_layers.py [ROOT]      (ROOT defaults to the checkout holding this script)

Four rules, checked on every .h and .cpp below ROOT/src:
  1. A file includes project headers only from its own library and the libraries below it
     (LIBRARIES mirrors the DEPS of src/CMakeLists.txt).
  2. The Lua headers belong to the script engine (src/script/).
  3. A header that includes a heavy third-party header (lua, GL, SDL, OpenAL, asio, OpenSSL,
     protobuf, nlohmann-json, cpp-httplib, PhysFS), a generated .pb.h or a private header
     (name ending in _p.h) is private to its library: only files of that library include it.
     Tests, benchmarks and fuzz targets of a library may include its private headers.
  4. A ground folder of a library with several folders includes nothing of the folders above it
     (GROUND_FOLDERS): the folders above hand it what it needs.
The few allowed crossings are listed in EXCEPTIONS. Prints one line per refused include and
exits 1 when there is any.
"""
import os
import re
import sys

# library: (source folders, libraries it builds on). A folder nested in another library's
# folder is matched first by the longest prefix.
LIBRARIES = {
    "core": (["core", "script"], []),
    "platform": (["platform"], ["core"]),
    "graphics": (["graphics"], ["platform"]),
    "ui": (["ui", "html"], ["graphics"]),
    # The generated catalogue schemas (src/assets/*.proto -> "assets/<name>.pb.h").
    "schemas": ([], []),
    "net": (["net"], ["core"]),
    "sound": (["sound"], ["core", "schemas"]),
    "fwapi": (["fwapi"], ["ui", "net", "sound"]),
    "game": (["assets", "game", "map", "protocol"], ["ui", "net", "sound", "schemas"]),
    "gameui": (["gameui"], ["game"]),
    "api": (["api"], ["gameui", "fwapi"]),
    "app": (["app"], ["api"]),
}

# (folder, folders of its library it may not include): folders the rest of their library builds on.
GROUND_FOLDERS = [
    # The asset loaders are handed the client version, the features and the rest through
    # assets/assetcontext.h.
    ("assets", ["game", "map", "protocol"]),
]

# Headers reserved to one library's folder, whoever includes them.
RESERVED = [
    (re.compile(r"^(lua|luajit|lauxlib|lualib)\.(h|hpp)$"), "script/", "the Lua headers belong to the script engine"),
]

HEAVY = re.compile(r"^(lua\.h|lua\.hpp|luajit\.h|lauxlib\.h|lualib\.h|GL/|SDL2?/|SDL\.h|AL/|asio|openssl/|"
                   r"google/protobuf/|nlohmann/|httplib\.h|physfs\.h)")

# (including file, included header, why): the allowed exceptions, all in one place.
EXCEPTIONS = [
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def library_of_source(rel):
    """The library of a path below src/, by the longest matching folder."""
    best, best_len = None, -1
    for lib, (folders, _) in LIBRARIES.items():
        for folder in folders:
            if (rel == folder or rel.startswith(folder + "/")) and len(folder) > best_len:
                best, best_len = lib, len(folder)
    return best


def library_of_header(header):
    if re.fullmatch(r"assets/[a-z_]+\.pb\.h", header):
        return "schemas"
    return library_of_source(header)


def allowed_libraries(lib):
    seen, todo = {lib}, [lib]
    while todo:
        for dep in LIBRARIES[todo.pop()][1]:
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def scan(root):
    """{path below src/: [(line number, '<' or '"', header)]} for every source file."""
    src = os.path.join(root, "src")
    files = {}
    for folder, _, names in os.walk(src):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            includes = []
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        includes.append((number, m.group(1), m.group(2)))
            files[rel] = includes
    return files


def private_headers(files):
    """Headers below src/ that only their own library may include, with the reason."""
    private = {}
    for rel, includes in files.items():
        if not rel.endswith(".h"):
            continue
        if rel.endswith("_p.h"):
            private[rel] = "a private header"
        for _, kind, header in includes:
            if kind == "<" and HEAVY.match(header):
                private[rel] = f"it includes <{header}>"
            elif header.endswith(".pb.h"):
                private[rel] = f"it includes \"{header}\""
    # A header that includes a private header of its own library is private as well.
    changed = True
    while changed:
        changed = False
        for rel, includes in files.items():
            if not rel.endswith(".h") or rel in private:
                continue
            for _, kind, header in includes:
                if kind == '"' and header in private and library_of_source(rel) == library_of_source(header):
                    private[rel] = f"it includes the private header \"{header}\""
                    changed = True
                    break
    return private


def check(root):
    files = scan(root)
    private = private_headers(files)
    exceptions = {(f, h) for f, h, _ in EXCEPTIONS}
    faults = []
    for rel in sorted(files):
        lib = library_of_source(rel)
        if lib is None:
            continue
        allowed = allowed_libraries(lib)
        for number, kind, header in files[rel]:
            if (rel, header) in exceptions:
                continue
            where = f"src/{rel}:{number}: {kind}{header}{'>' if kind == '<' else kind}"
            for pattern, folder, why in RESERVED:
                if kind == "<" and pattern.match(header) and not (rel.startswith(folder) and lib == library_of_source(folder)):
                    faults.append(f"{where}: {why}")
            if kind != '"':
                continue
            target = library_of_header(header)
            if target is None:
                continue
            for folder, above in GROUND_FOLDERS:
                if rel.startswith(folder + "/") and header.split("/")[0] in above:
                    faults.append(f"{where}: {folder}/ is the ground floor of library {lib}: it may not include "
                                  f"{', '.join(f + '/' for f in above)}")
            if target not in allowed:
                faults.append(f"{where}: library {lib} may not include {target} (it builds on {', '.join(sorted(allowed - {lib})) or 'nothing'})")
            elif header in private and target != lib:
                faults.append(f"{where}: private to library {target}, {private[header]}")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} include(s) break the layering (see scripts/check_layers.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
