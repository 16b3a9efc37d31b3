#!/usr/bin/env python3
"""What keeps a mark and what breaks it.

Marks a few models with `meshmark embed`, sends every marked model through each
load-and-save path of everyday tools and through each edit below, reads the
result with `meshmark extract --json` and writes a Markdown table of what held.
Run through scripts/survival, which installs the tools and builds meshmark.

Each path runs in a child process of this script (`--child`), so that a tool
that crashes or hangs costs one row, not the run. The child also compares the
output with the marked model, as extraction loads them, to say what the path
changed; the parent only reads `code` and `bits` from `extract --json`.
"""

import argparse
import concurrent.futures
import datetime
import gzip
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
from meshmark.command import extract_records  # noqa: E402

MESH_DIR = Path(os.environ.get("MESHMARK_MESH_DIR",
                               Path(__file__).resolve().parent.parent.parent / "shared/data/meshes"))
# The watermark: 96 fixed bits that are not mostly zeros, unlike a short text.
BITS = "".join(f"{b:08b}" for b in hashlib.sha256(b"meshmark survival").digest()[:12])
CHILD_TIMEOUT = 600
MIN_POINTS = 40001

# --------------------------------------------------------------------------
# Models


class Model:
    def __init__(self, name, short, source, quick=False, note=""):
        self.name = name            # the marked file's name, which sets its format
        self.short = short          # its name in the table
        self.source = source        # "sample", "quads" or a file under MESH_DIR
        self.quick = quick
        self.note = note
        self.fmt = name.rsplit(".", 1)[1].lower()
        self.marked = None
        self.original = None        # the unmarked file, where there is one
        self.facts = {}


MODELS = [
    Model("sample.ply", "sample", "sample", quick=True, note="`meshmark embed --sample 44100`: rippled triangle grid"),
    Model("quads.obj", "quads", "quads", note="generated here: jittered quad grid, triangles within 30 cells of its centre"),
    Model("ogre.obj", "ogre", "obj/ogre.obj", quick=True),
    Model("turbineblade_100k.ply", "turbine", "ply/turbineblade_100k.ply"),
    Model("horse_binBE.ply", "horse", "ply/horse_binBE.ply", note="big-endian, with confidence and colour"),
    Model("UltimakerRobot_support.stl", "robot", "stl/UltimakerRobot_support.stl.gz", quick=True),
    Model("occt_head.stl", "head", "stl/occt_head.stl.gz", note="tessellated CAD, 22 tied points of highest valence"),
]


def write_quad_grid(path):
    """A quad mesh that embed can mark: triangles within 30 cells of the
    centre (far more than the faces nearest it that carry the mark), quads
    beyond, too far from it for embed to turn them. The 4 quads around the
    centre are split from it, which makes it the one point of highest
    valence; jitter keeps distances from tying."""
    import numpy as np
    rng = np.random.default_rng(13)
    n = 211
    j, i = np.mgrid[0:n, 0:n]
    x = i + rng.uniform(-0.3, 0.3, i.shape)
    y = j + rng.uniform(-0.3, 0.3, j.shape)
    z = 2.0 * np.sin(x / 9.0) * np.cos(y / 13.0) + rng.uniform(-0.05, 0.05, i.shape)
    pts = np.stack([x, y, z], axis=-1).reshape(-1, 3)
    c = n // 2
    centre = c * n + c
    polys = []
    for b in range(n - 1):
        for a in range(n - 1):
            q = [b * n + a, b * n + a + 1, (b + 1) * n + a + 1, (b + 1) * n + a]
            if centre in q:
                k = q.index(centre)
                q = q[k:] + q[:k]
            if (a + 0.5 - c) ** 2 + (b + 0.5 - c) ** 2 < 30 ** 2:
                polys += [[q[0], q[1], q[2]], [q[0], q[2], q[3]]]
            else:
                polys.append(q)
    write_mesh(path, pts, [np.array(p) for p in polys])


# --------------------------------------------------------------------------
# Mesh files as plain arrays: the edits work on these


def vtk_reader(path):
    import vtk
    ext = str(path).lower().rsplit(".", 1)[1]
    reader = {"ply": vtk.vtkPLYReader, "stl": vtk.vtkSTLReader, "obj": vtk.vtkOBJReader}[ext]()
    reader.SetFileName(str(path))
    return reader


def polydata_arrays(polydata):
    """Points (float64) and polygons (a list of id arrays) of a vtkPolyData."""
    import numpy as np
    from vtk.util.numpy_support import vtk_to_numpy
    points = polydata.GetPoints()
    pts = vtk_to_numpy(points.GetData()).astype(np.float64) if points else np.zeros((0, 3))
    cells = polydata.GetPolys()
    offsets = vtk_to_numpy(cells.GetOffsetsArray()).astype(np.int64)
    conn = vtk_to_numpy(cells.GetConnectivityArray()).astype(np.int64)
    return pts, np.split(conn, offsets[1:-1]) if len(offsets) > 1 else []


def arrays_polydata(pts, polys):
    import numpy as np
    import vtk
    from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray
    polydata = vtk.vtkPolyData()
    points = vtk.vtkPoints()
    points.SetData(numpy_to_vtk(np.ascontiguousarray(pts, dtype=np.float32), deep=True))
    polydata.SetPoints(points)
    sizes = np.array([len(p) for p in polys], dtype=np.int64)
    offsets = np.concatenate([[0], np.cumsum(sizes)])
    conn = np.concatenate(polys) if polys else np.zeros(0, np.int64)
    cells = vtk.vtkCellArray()
    cells.SetData(numpy_to_vtkIdTypeArray(offsets, deep=True), numpy_to_vtkIdTypeArray(conn, deep=True))
    polydata.SetPolys(cells)
    return polydata


def read_mesh(path):
    reader = vtk_reader(path)
    reader.Update()
    return polydata_arrays(reader.GetOutput())


def write_mesh(path, pts, polys):
    """Writes points as 32-bit floats and polygons as they are, nothing else:
    binary little-endian PLY, binary STL (triangles only) or v/f OBJ."""
    import numpy as np
    pts = np.ascontiguousarray(pts, dtype=np.float32)
    ext = str(path).lower().rsplit(".", 1)[1]
    with open(path, "wb") as out:
        if ext == "obj":
            out.write("".join("v %.9g %.9g %.9g\n" % tuple(p) for p in pts.tolist()).encode())
            out.write("".join("f " + " ".join(str(i + 1) for i in p) + "\n" for p in polys).encode())
        elif ext == "ply":
            out.write((f"ply\nformat binary_little_endian 1.0\nelement vertex {len(pts)}\n"
                       "property float x\nproperty float y\nproperty float z\n"
                       f"element face {len(polys)}\nproperty list uchar int vertex_indices\n"
                       "end_header\n").encode())
            out.write(pts.astype("<f4").tobytes())
            sizes = {len(p) for p in polys}
            if len(sizes) == 1:     # one record type: written in one go
                record = np.zeros(len(polys), dtype=[("n", "u1"), ("i", "<i4", (sizes.pop(),))])
                record["n"] = len(polys[0])
                record["i"] = np.array(polys)
                out.write(record.tobytes())
            else:
                for p in polys:
                    out.write(np.uint8(len(p)).tobytes() + np.asarray(p, dtype="<i4").tobytes())
        elif ext == "stl":
            if any(len(p) != 3 for p in polys):
                raise PathError("STL holds triangles only")
            tris = pts[np.array(polys, dtype=np.int64).reshape(-1, 3)]
            normal = np.cross(tris[:, 1] - tris[:, 0], tris[:, 2] - tris[:, 0])
            length = np.linalg.norm(normal, axis=1, keepdims=True)
            normal = np.divide(normal, length, out=np.zeros_like(normal), where=length > 0)
            record = np.zeros(len(tris), dtype=[("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
            record["n"], record["v"] = normal, tris
            out.write(b"written by meshmark's survival script".ljust(80, b" "))
            out.write(np.uint32(len(tris)).tobytes() + record.tobytes())
        else:
            raise PathError(f"no writer for .{ext}")


class PathError(Exception):
    """A tool or edit that could not produce its output; the row says why."""


KEYWORDS = ("Assertion", "rror", "failed")


def run(argv, **kwargs):
    """Runs a tool; its failure becomes a PathError with its last words."""
    env = dict(os.environ, **kwargs.pop("env", {}))
    try:
        done = subprocess.run(argv, capture_output=True, text=True, errors="replace",
                              timeout=kwargs.pop("timeout", 300), env=env, **kwargs)
    except subprocess.TimeoutExpired:
        raise PathError(f"{Path(argv[0]).name} did not finish in time")
    if done.returncode != 0:
        words = (done.stderr.strip() or done.stdout.strip()).splitlines()
        telling = [w[min(w.find(k) for k in KEYWORDS if k in w):] for w in words if any(k in w for k in KEYWORDS)]
        words = telling or words
        raise PathError(f"{Path(argv[0]).name} exited with {done.returncode}" +
                        (f": {words[-1].strip()[:200]}" if words else ""))
    return done


# --------------------------------------------------------------------------
# Paths: each takes the marked file and the output's folder, returns the output


class Path_:
    def __init__(self, group, label, func, formats):
        self.group, self.label, self.func, self.formats = group, label, func, formats
        self.key = f"{group}: {label}"


PATHS = []


def path(group, label, formats=("ply", "stl", "obj")):
    def register(func):
        PATHS.append(Path_(group, label, func, formats))
        return func
    return register


def out_format(src):
    return src.name.rsplit(".", 1)[1].lower()


def same_format(src, folder, stem="out"):
    return folder / f"{stem}.{src.name.rsplit('.', 1)[1]}"


# VTK, through its Python module: each reader to the writer of its format.

def vtk_round_trip(src, folder, make_filter=None, ascii=False, fmt=None):
    import vtk
    reader = vtk_reader(src)
    output = reader
    if make_filter:
        output = make_filter()
        output.SetInputConnection(reader.GetOutputPort())
    fmt = fmt or src.name.rsplit(".", 1)[1].lower()
    out = folder / f"out.{fmt}"
    writer = {"ply": vtk.vtkPLYWriter, "stl": vtk.vtkSTLWriter, "obj": vtk.vtkOBJWriter}[fmt]()
    if fmt in ("ply", "stl"):
        writer.SetFileTypeToASCII() if ascii else writer.SetFileTypeToBinary()
    writer.SetInputConnection(output.GetOutputPort())
    writer.SetFileName(str(out))
    if not writer.Write():
        raise PathError("the VTK writer failed")
    return out


def vtk_filter(name, **settings):
    def make():
        import vtk
        algorithm = getattr(vtk, name)()
        for setting, value in settings.items():
            getattr(algorithm, setting)(*([] if value is None else [value]))
        return algorithm
    return make


path("VTK", "reader → writer (binary)")(lambda s, f: vtk_round_trip(s, f))
path("VTK", "reader → writer (ASCII)", ("ply", "stl"))(lambda s, f: vtk_round_trip(s, f, ascii=True))
path("VTK", "→ vtkCleanPolyData →")(lambda s, f: vtk_round_trip(s, f, vtk_filter("vtkCleanPolyData")))
path("VTK", "→ vtkTriangleFilter →")(lambda s, f: vtk_round_trip(s, f, vtk_filter("vtkTriangleFilter")))
path("VTK", "→ vtkPolyDataNormals (defaults) →")(
    lambda s, f: vtk_round_trip(s, f, vtk_filter("vtkPolyDataNormals")))
path("VTK", "→ vtkPolyDataNormals (no splitting, no consistency) →")(
    lambda s, f: vtk_round_trip(s, f, vtk_filter("vtkPolyDataNormals", SplittingOff=None, ConsistencyOff=None)))
for _target in ("ply", "stl", "obj"):
    path("VTK", f"reader → {_target.upper()} writer (another format)",
         tuple(x for x in ("ply", "stl", "obj") if x != _target))(
        lambda s, f, t=_target: vtk_round_trip(s, f, vtk_filter("vtkTriangleFilter") if t == "stl" else None, fmt=t))


# meshio, Open3D: read and write with their defaults.

@path("meshio", "read → write")
def meshio_round_trip(src, folder):
    import meshio
    out = same_format(src, folder)
    meshio.write(out, meshio.read(src))
    return out


@path("Open3D", "read_triangle_mesh → write_triangle_mesh (triangle normals computed for STL)")
def open3d_round_trip(src, folder, clean=False):
    import open3d
    mesh = open3d.io.read_triangle_mesh(str(src))
    if len(mesh.vertices) == 0:
        raise PathError("Open3D read no vertices")
    if clean:
        mesh = (mesh.remove_duplicated_vertices().remove_duplicated_triangles()
                .remove_degenerate_triangles().remove_unreferenced_vertices())
    if out_format(src) == "stl":
        mesh.compute_triangle_normals()     # Open3D writes no STL without them
    out = same_format(src, folder)
    if not open3d.io.write_triangle_mesh(str(out), mesh):
        raise PathError("Open3D could not write the file")
    return out


path("Open3D", "… with remove_duplicated_vertices/triangles, remove_degenerate_triangles")(
    lambda s, f: open3d_round_trip(s, f, clean=True))


# Command-line tools.

ASSIMP_FORMAT = {"ply": "plyb", "stl": "stlb", "obj": "objnomtl"}
for _label, _options in (("export", []), ("export -cfast", ["-cfast"]), ("export -cdefault", ["-cdefault"]),
                         ("export -cfull", ["-cfull"]), ("export --improve-cache-locality", ["-icl"]),
                         ("export --join-identical-vertices", ["-jiv"])):
    def _assimp(src, folder, options=_options):
        out = same_format(src, folder)
        run(["assimp", "export", str(src), str(out), "-f" + ASSIMP_FORMAT[src.name[-3:].lower()]] + options)
        return out
    path("assimp", _label)(_assimp)


for _label, _options in (("no checks (-c)", ["-c"]), ("exact edge check only (-e)", ["-e"]),
                         ("default checks and repairs", []), ("all repairs (-n -u -f -d -v)", ["-n", "-u", "-f", "-d", "-v"])):
    def _admesh(src, folder, options=_options):
        out = same_format(src, folder)
        run(["admesh"] + options + ["-b", str(out), str(src)])
        return out
    path("admesh", _label, ("stl",))(_admesh)


for _label, _options in (("-save (ASCII STL)", []), ("-save -bin", ["-bin"])):
    def _gmsh(src, folder, options=_options):
        out = same_format(src, folder)
        run(["gmsh", "-v", "1", str(src), "-save", "-format", "stl", "-o", str(out)] + options)
        return out
    path("gmsh", _label, ("stl",))(_gmsh)


@path("ctmconv", "same format, no CTM", ("ply", "stl"))
def ctmconv_direct(src, folder):
    out = same_format(src, folder)
    run(["ctmconv", str(src), str(out)])
    return out


for _method in ("RAW", "MG1", "MG2"):
    def _ctm(src, folder, method=_method):
        ctm = folder / "out.ctm"
        run(["ctmconv", str(src), str(ctm), "--method", method])
        out = same_format(src, folder)
        run(["ctmconv", str(ctm), str(out)])
        return out
    path("ctmconv", f"→ .ctm --method {_method} → back", ("ply", "stl"))(_ctm)


MESHLAB_CLEAN = """<!DOCTYPE FilterScript>
<FilterScript>
 <filter name="Remove Duplicate Vertices"/>
 <filter name="Remove Unreferenced Vertices"/>
</FilterScript>
"""


def meshlab(src, folder, script=None):
    out = same_format(src, folder)
    argv = ["xvfb-run", "-a", "meshlabserver", "-i", str(src), "-o", str(out)]
    if script:
        (folder / "clean.mlx").write_text(script)
        argv += ["-s", str(folder / "clean.mlx")]
    run(argv)
    if not out.exists():
        raise PathError("meshlabserver wrote no file")
    return out


path("MeshLab", "meshlabserver -i -o (under Xvfb)")(meshlab)
path("MeshLab", "… -s Remove Duplicate / Unreferenced Vertices")(lambda s, f: meshlab(s, f, MESHLAB_CLEAN))


BLENDER_OPS = {
    "ply": ("bpy.ops.import_mesh.ply(filepath=src)", "bpy.ops.export_mesh.ply(filepath=out)"),
    "stl": ("bpy.ops.import_mesh.stl(filepath=src)", "bpy.ops.export_mesh.stl(filepath=out)"),
    "obj": ("bpy.ops.wm.obj_import(filepath=src)", "bpy.ops.wm.obj_export(filepath=out, export_materials=False)"),
}


@path("Blender", "blender -b: import → export (defaults)")
def blender_round_trip(src, folder):
    out = same_format(src, folder)
    load, save = BLENDER_OPS[src.name[-3:].lower()]
    script = folder / "round_trip.py"
    script.write_text("import bpy, sys\n"
                      "src, out = sys.argv[sys.argv.index('--') + 1:]\n"
                      "bpy.ops.object.select_all(action='SELECT')\n"
                      "bpy.ops.object.delete()\n"
                      f"{load}\n{save}\n")
    run(["blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python", str(script),
         "--", str(src), str(out)])
    if not out.exists():
        raise PathError("Blender wrote no file")
    return out


# --------------------------------------------------------------------------
# Edits, done here on the marked file's points and polygons


class NotApplicable(Exception):
    """The edit has nothing to act on in this model (a quad edit on triangles)."""


def edit(label):
    def register(func):
        def apply(src, folder):
            import numpy as np
            pts, polys = read_mesh(src)
            pts, polys = func(pts, polys, np.random.default_rng(13))
            if not polys:
                raise PathError("the edit left no polygons")
            out = same_format(src, folder)
            write_mesh(out, pts, polys)
            return out
        PATHS.append(Path_("edit", label, apply, ("ply", "stl", "obj")))
        return func
    return register


def polygon_distances(pts, polys):
    """Squared distance of each polygon (the centroid of its first three
    corners) from the nearest point of highest valence, counted on exactly
    merged points as extraction counts them."""
    import numpy as np
    unique, merged = np.unique(pts, axis=0, return_inverse=True)
    merged = merged.reshape(-1)
    valence = np.bincount(merged[np.concatenate(polys)], minlength=len(unique))
    top = unique[valence == valence.max()]
    centroids = np.array([pts[p[:3]].mean(axis=0) for p in polys])
    d = np.full(len(polys), np.inf)
    for t in top:
        d = np.minimum(d, ((centroids - t) ** 2).sum(axis=1))
    return d


def added_copies(pts, polys, chosen):
    """Copies of the chosen polygons on new points, lifted off the surface by a
    small fraction of their size, appended after everything else."""
    import numpy as np
    pts, polys = pts.copy(), list(polys)
    for k in chosen:
        corners = pts[polys[k]]
        normal = np.cross(corners[1] - corners[0], corners[2] - corners[0])
        lift = normal / (np.linalg.norm(normal) or 1.0) * 0.01 * np.linalg.norm(corners[1] - corners[0])
        polys.append(np.arange(len(pts), len(pts) + len(corners)))
        pts = np.vstack([pts, corners + lift])
    return pts, polys


def vtk_edit(pts, polys, *steps):
    polydata = arrays_polydata(pts, polys)
    for make in steps:
        algorithm = make()
        algorithm.SetInputData(polydata)
        algorithm.Update()
        polydata = algorithm.GetOutput()
    return polydata_arrays(polydata)


def rotation(axis, degrees):
    import numpy as np
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    a = np.radians(degrees)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(a) * k + (1 - np.cos(a)) * k @ k


edit("none: read and rewrite by this script (control)")(lambda p, f, r: (p, f))
edit("translation by (12.5, −3.25, 7)")(lambda p, f, r: (p + [12.5, -3.25, 7.0], f))
edit("rigid motion: 30° about (1, 2, 3) and a translation")(
    lambda p, f, r: ((p - p.mean(0)) @ rotation([1, 2, 3], 30).T + p.mean(0) + [1.5, -2.0, 0.5], f))
edit("rotation by 90° about z (exact in floats)")(lambda p, f, r: (p[:, [1, 0, 2]] * [-1, 1, 1], f))
edit("uniform scaling ×2 (exact)")(lambda p, f, r: (p * 2.0, f))
edit("uniform scaling ×1.37")(lambda p, f, r: (p * 1.37, f))
edit("non-uniform scaling (1, 1.5, 0.7)")(lambda p, f, r: (p * [1.0, 1.5, 0.7], f))
edit("mirroring x → −x")(lambda p, f, r: (p * [-1.0, 1.0, 1.0], f))


@edit("vertex renumbering (random permutation)")
def renumber(pts, polys, rng):
    order = rng.permutation(len(pts))       # new point i is old point order[i]
    new_id = order.argsort()
    return pts[order], [new_id[p] for p in polys]


edit("face reordering (random permutation)")(lambda p, f, r: (p, [f[i] for i in r.permutation(len(f))]))
edit("reversal of every polygon")(lambda p, f, r: (p, [q[::-1] for q in f]))
edit("cyclic rotation of every polygon's corners by one")(lambda p, f, r: (p, [q[[*range(1, len(q)), 0]] for q in f]))
for _k in (6, 5, 4, 3, 2):
    edit(f"coordinates rounded to {_k} decimals")(lambda p, f, r, k=_k: (p.round(k), f))
edit("coordinates stored as float16")(lambda p, f, r: (p.astype("float16").astype("float64"), f))


@edit("removing 5 faces far from the reference point")
def remove_far(pts, polys, rng):
    drop = set(polygon_distances(pts, polys).argsort()[-5:].tolist())
    return pts, [q for i, q in enumerate(polys) if i not in drop]


@edit("removing 5 faces nearest the reference point")
def remove_near(pts, polys, rng):
    drop = set(polygon_distances(pts, polys).argsort()[:5].tolist())
    return pts, [q for i, q in enumerate(polys) if i not in drop]


edit("adding 5 faces far from the reference point")(
    lambda p, f, r: added_copies(p, f, polygon_distances(p, f).argsort()[-5:]))
edit("adding 5 faces nearest the reference point")(
    lambda p, f, r: added_copies(p, f, polygon_distances(p, f).argsort()[:5]))


@edit("re-triangulating quads (diagonal from the first corner)")
def split_quads(pts, polys, rng):
    if not any(len(q) == 4 for q in polys):
        raise NotApplicable("no quads")
    out = []
    for q in polys:
        out += [q[[0, 1, 2]], q[[0, 2, 3]]] if len(q) == 4 else [q]
    return pts, out


for _label, _steps in (
        ("decimation: vtkQuadricDecimation, 10% fewer triangles",
         [vtk_filter("vtkTriangleFilter"), vtk_filter("vtkQuadricDecimation", SetTargetReduction=0.1)]),
        ("decimation: vtkQuadricDecimation, 50% fewer triangles",
         [vtk_filter("vtkTriangleFilter"), vtk_filter("vtkQuadricDecimation", SetTargetReduction=0.5)]),
        ("subdivision: vtkLinearSubdivisionFilter, one level",
         [vtk_filter("vtkTriangleFilter"), vtk_filter("vtkLinearSubdivisionFilter", SetNumberOfSubdivisions=1)]),
        ("subdivision: vtkLoopSubdivisionFilter, one level",
         [vtk_filter("vtkTriangleFilter"), vtk_filter("vtkLoopSubdivisionFilter", SetNumberOfSubdivisions=1)])):
    edit(_label)(lambda p, f, r, steps=_steps: vtk_edit(p, f, *steps))


# --------------------------------------------------------------------------
# What a path changed, as extraction sees the mesh: after VTK's cleaning


def cleaned(path):
    import vtk
    reader = vtk_reader(path)     # held: the pipeline does not keep its producer alive
    clean = vtk.vtkCleanPolyData()
    clean.SetInputConnection(reader.GetOutputPort())
    clean.Update()
    return polydata_arrays(clean.GetOutput())


def percent(part, whole):
    share = 100.0 * part / max(whole, 1)
    return f"{share:.0f}%" if share >= 1 or part == 0 else "<1%"


def describe_changes(marked, output):
    """Short facts: counts, moved points, renumbering, polygon order and the
    corner order of the polygons found again on the same points."""
    import numpy as np
    pts0, polys0 = cleaned(marked)
    pts1, polys1 = cleaned(output)
    facts = []
    if len(pts1) != len(pts0):
        facts.append(f"points {len(pts0)} → {len(pts1)}")
    if len(pts1) < MIN_POINTS:
        facts.append(f"{len(pts1)} points after cleaning, {MIN_POINTS} needed")
    if len(polys1) != len(polys0):
        facts.append(f"polygons {len(polys0)} → {len(polys1)}")
    where = {row.tobytes(): i for i, row in enumerate(pts0)}
    ids = np.array([where.get(row.tobytes(), -1) for row in pts1], dtype=np.int64)
    moved = int((ids < 0).sum())
    if moved:
        facts.append(f"{percent(moved, len(pts1))} of points moved")
        if len(pts1) == len(pts0):
            # Moved but not merged or dropped: point i is still point i (a
            # mirror image would otherwise match other points).
            ids = np.arange(len(pts1))
    elif len(pts1) == len(pts0) and (ids != np.arange(len(ids))).any():
        facts.append("points renumbered")
    known = {tuple(sorted(q.tolist())): (i, q.tolist()) for i, q in enumerate(polys0)}
    same = rotated = reversed_ = other = new = 0
    order = []
    for q in polys1:
        mapped = ids[q]
        if (mapped < 0).any():
            continue
        found = known.get(tuple(sorted(mapped.tolist())))
        if found is None:
            new += 1
            continue
        order.append(found[0])
        a, b = found[1], mapped.tolist()
        if a == b:
            same += 1
        elif any(b == a[k:] + a[:k] for k in range(len(a))):
            rotated += 1
        elif any(b[::-1] == a[k:] + a[:k] for k in range(len(a))):
            reversed_ += 1
        else:
            other += 1
    matched = same + rotated + reversed_ + other
    if order and (np.diff(order) < 0).any():
        facts.append("polygons reordered")
    if rotated:
        facts.append(f"corners rotated in {percent(rotated, matched)} of polygons")
    if reversed_:
        facts.append(f"{percent(reversed_, matched)} of polygons reversed")
    if other:
        facts.append(f"corners shuffled in {percent(other, matched)} of polygons")
    if new:
        facts.append(f"{new} polygons not in the marked model")
    return facts


def child(key, src, folder):
    """Runs one path on one marked file and prints what came of it as JSON."""
    result = {}
    try:
        out = next(p for p in PATHS if p.key == key).func(Path(src), Path(folder))
        result["output"] = str(out)
    except NotApplicable as e:
        result["na"] = str(e)
    except Exception as e:    # any tool failure is one row's outcome
        result["error"] = str(e) or type(e).__name__
    if "output" in result:
        # Said first: a tool's broken output may crash VTK's reader below.
        print(json.dumps(result), flush=True)
        try:
            result["changes"] = describe_changes(Path(src), Path(result["output"]))
        except Exception as e:
            result["changes"] = [f"not comparable: {e}"]
    print(json.dumps(result))


# --------------------------------------------------------------------------
# The run: mark, send through every path, extract, tabulate


def extract(meshmark, model_path):
    """The stable part of `extract --json`: the result code and the bits (None
    for both when the extraction hangs or dies)."""
    record = extract_records([str(model_path)], program=meshmark, timeout=CHILD_TIMEOUT)[0]
    return record.get("code"), record.get("bits")


def run_child(script, key, model, folder):
    """One path on one file in a child of its own session, so that a timeout
    stops the tools it started too: (status, stdout, stderr), or None when it
    did not finish in CHILD_TIMEOUT seconds."""
    child = subprocess.Popen([sys.executable, script, "--child", key, str(model), str(folder)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = child.communicate(timeout=CHILD_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        return None
    return child.returncode, out, err


def mark_models(models, meshmark, folder):
    folder.mkdir(parents=True, exist_ok=True)
    marked = []
    for model in models:
        model.marked = folder / model.name
        embed = [meshmark, "embed", "--bits", BITS]
        if model.source == "sample":
            embed += ["--sample", "44100", str(model.marked)]
        else:
            original = folder / f"original-{model.name}"
            if model.source == "quads":
                write_quad_grid(original)
            else:
                source = MESH_DIR / model.source
                if not source.exists():
                    print(f"survival: {source} is missing; {model.name} left out", file=sys.stderr)
                    continue
                with (gzip.open if source.suffix == ".gz" else open)(source, "rb") as data, \
                        open(original, "wb") as copy:
                    shutil.copyfileobj(data, copy)
            embed += [str(original), str(model.marked)]
            model.original = original
        done = subprocess.run(embed, capture_output=True, text=True)
        said = done.stdout.splitlines()[0] if done.stdout else done.stderr.strip()
        model.facts["embed"] = re.sub(r"^\((.*?)\): ", r"\1; ", said.replace(f"wrote {model.marked} ", ""))
        code, bits = extract(meshmark, model.marked)
        if done.returncode != 0 or code != 1 or bits != BITS:
            said = done.stderr.strip().splitlines()
            model.facts["embed"] = (f"`embed` exited with {done.returncode}" + (
                f": {said[-1].replace(str(model.marked), model.name)}" if said else "")
                if done.returncode else f"`embed` succeeded, but extraction gave {code}")
            print(f"survival: {model.name} could not be marked: {model.facts['embed']}", file=sys.stderr)
            model.facts["left out"] = True
            continue
        pts, polys = cleaned(model.marked)
        model.facts.update(points=len(pts), polygons=len(polys))
        marked.append(model)
    return marked


def outcome(code, bits):
    if code == 1:
        return "kept" if bits == BITS else "different"
    return {0: "rejected", -1: "lost", None: "no result"}.get(code, f"code {code}")


OUTCOME_TEXT = {"kept": "kept", "different": "**positive verdict, different bits**",
                "rejected": "rejected (0)", "lost": "lost (−1)", "no result": "no result (extraction died)",
                "failed": "tool failed"}


def run_one(script, meshmark, path, model, folder):
    folder.mkdir(parents=True, exist_ok=True)
    done = run_child(script, path.key, model.marked, folder)
    if done is None:
        result = {"error": f"did not finish in {CHILD_TIMEOUT} s"}
    else:
        status, out, err = done
        try:
            result = json.loads(out.strip().splitlines()[-1])
            if status != 0 and "output" in result:
                result["changes"] = [f"VTK's reader died on the output ({status})"]
        except (IndexError, ValueError):
            result = {"error": f"the path's process died ({status}): "
                               f"{(err.strip().splitlines() or [''])[-1][:160]}"}
    if "output" in result:
        code, bits = extract(meshmark, result["output"])
        result["outcome"] = outcome(code, bits)
        if result["outcome"] == "different":
            differ = sum(a != b for a, b in zip(bits, BITS))
            result["changes"].append("every bit inverted" if differ == len(BITS) and "X" not in bits else
                                     f"{differ} of 96 bits differ" +
                                     (f", {bits.count('X')} undecided" if "X" in bits else ""))
    elif "na" in result:
        result["outcome"] = "n/a"
    else:
        result["outcome"] = "failed"
        if model.original:
            # Whether the tool fails on the model itself or on what marking did to it.
            again = run_child(script, path.key, model.original, folder)
            fails_too = again is None or '"output"' not in again[1]
            result["error"] += " (so does the unmarked file)" if fails_too else " (the unmarked file passes)"
    shutil.rmtree(folder, ignore_errors=True)
    return result


def summarise(path, models, results):
    ran = [(m, results[m.name]) for m in models if m.name in results and results[m.name]["outcome"] != "n/a"]
    if not ran:
        reasons = {r.get("na", "") for r in results.values()} - {""}
        return "not applicable", "0 of 0", "no marked model has " + (
            "; ".join(sorted(reasons)).replace("no ", "", 1) if reasons else "its formats")
    counts = {}
    for _, r in ran:
        counts[r["outcome"]] = counts.get(r["outcome"], 0) + 1
    if len(counts) == 1:
        text = OUTCOME_TEXT[next(iter(counts))]
    else:
        text = "; ".join(f"{OUTCOME_TEXT[o]} {n}" for o, n in sorted(counts.items(), key=lambda c: -c[1]))
    held = f"{counts.get('kept', 0)} of {len(ran)}"
    groups = {}
    for m, r in ran:
        if r["outcome"] == "kept" and len(counts) > 1:
            continue
        why = r.get("error") if r["outcome"] == "failed" else ", ".join(r.get("changes", [])) or "nothing changed"
        groups.setdefault(why, []).append(m.short)
    reasons = "; ".join(f"{'/'.join(names)}: {why}" if len(groups) > 1 or len(ran) > 1 and len(names) < len(ran)
                        else why for why, names in groups.items())
    if counts.get("kept") == len(ran):
        # Across models, what changed without how much.
        facts = list(dict.fromkeys(re.sub(r"^\d+ |[<\d]+% of ", "", f) for _, r in ran
                                   for f in r.get("changes", []) if not f.startswith(("points ", "polygons "))))
        reasons = "survives: " + ", ".join(facts) if facts else ""
    return text, held, reasons.replace("|", "\\|")


def package_version(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else None


def packaged(package):
    done = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True)
    return "Candidate:" in done.stdout and "Candidate: (none)" not in done.stdout


TOOLS = [  # (group of rows, Debian package, how it is run)
    ("VTK", "python3-vtk9", "Python module `vtk`"),
    ("meshio", "python3-meshio", "Python module `meshio`"),
    ("Open3D", "python3-open3d", "Python module `open3d`"),
    ("trimesh", "python3-trimesh", "Python module `trimesh`"),
    ("assimp", "assimp-utils", "`assimp export`"),
    ("admesh", "admesh", "`admesh`"),
    ("gmsh", "gmsh", "`gmsh`"),
    ("ctmconv", "openctm-tools", "`ctmconv`"),
    ("MeshLab", "meshlab", "`meshlabserver` (2020.09 still has it)"),
    ("MeshLab", "python3-pymeshlab", "Python module `pymeshlab`"),
    ("Blender", "blender", "`blender -b` (background, no window)"),
]


def headless_notes(marked, folder):
    """Whether MeshLab's server runs without any display, measured."""
    notes = {}
    folder.mkdir(parents=True, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    done = subprocess.run(["meshlabserver", "-i", str(marked), "-o", str(folder / "out.ply")],
                          capture_output=True, text=True, env=dict(env, QT_QPA_PLATFORM="offscreen"), timeout=120)
    if not (folder / "out.ply").exists():
        last = (done.stderr.strip().splitlines() or ["no message"])[-1]
        notes["meshlab"] = f"without a display it stops (`{last.strip()}`), so it runs under `xvfb-run`"
    return notes


def markdown(models, rows, versions, notes, meshmark, quick, started, seconds):
    version = subprocess.run([meshmark, "--version"], capture_output=True, text=True).stdout.strip()
    lines = [
        "# What keeps a mark and what breaks it",
        "",
        "Measured by `scripts/survival" + (" --quick" if quick else "") + "`" +
        f" on {started:%Y-%m-%d} ({version}, Debian 12's packages, {seconds:.0f} s). "
        "Each model below was marked with `meshmark embed --bits` (96 fixed bits), sent "
        "through one path, and read back with `meshmark extract --json`. The real meshes come from "
        "`../shared/data/meshes/` (its README gives their origin). A row's outcome is "
        "**kept** (result 1 with the embedded bits), **lost (−1)** (too few points, or "
        "unreadable), **rejected (0)** (the code word fails its checks) or **positive "
        "verdict, different bits** (result 1 with other bits: the worst case). "
        "\"Held\" counts the models that kept the mark, out of those the path ran on. The last "
        "column says what the path changed, as extraction sees the mesh after VTK's cleaning "
        "(compared point by point and polygon by polygon with the marked model), for the "
        "models where it broke; \"survives\" lists what changed on a path that kept every mark.",
        "",
        "## Models",
        "",
        "| model | as | points after cleaning | polygons | what `embed` did |",
        "|---|---|---:|---:|---|",
    ]
    for m in models:
        note = f" — {m.note}" if m.note else ""
        if m.facts.get("left out"):
            lines.append(f"| `{m.name}` | {m.short} | – | – | **left out**: {m.facts['embed']}{note} |")
        else:
            lines.append(f"| `{m.name}` | {m.short} | {m.facts['points']} | {m.facts['polygons']} | "
                         f"{m.facts['embed']}{note} |")
    lines += ["", "## Tools", "", "| tool | Debian package | version | run as |", "|---|---|---|---|"]
    for group, package, how in TOOLS:
        v = versions.get(package)
        v = v or ("not packaged in Debian 12; not measured" if not packaged(package) else "not installed")
        lines.append(f"| {group} | `{package}` | {v} | {how}{'; ' + notes[package] if package in notes else ''} |")
    lines += ["", "## Paths", "",
              "| tool | path | outcome | held | what changed where it broke |", "|---|---|---|---:|---|"]
    for path, (text, held, reasons) in rows:
        formats = "" if path.formats == ("ply", "stl", "obj") else \
            " (" + ", ".join(f.upper() for f in path.formats) + " models)"
        lines.append(f"| {path.group} | {path.label}{formats} | {text} | {held} | {reasons} |")
    for group, package, how in TOOLS:
        if not versions.get(package) and not packaged(package):
            lines.append(f"| {group} | {how} | not measured: `{package}` is not packaged in Debian 12 | – | |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--meshmark", default="build/tools/meshmark")
    parser.add_argument("--work", default="build/survival")
    parser.add_argument("--quick", action="store_true", help="three models; writes WORK/survival.md")
    parser.add_argument("--output", help="the Markdown file (docs/survival.md, or WORK/survival.md with --quick)")
    parser.add_argument("--filter", default="", help="only paths whose name holds this text")
    parser.add_argument("-j", "--jobs", type=int, default=6)
    parser.add_argument("--child", nargs=3, metavar=("PATH", "MARKED", "FOLDER"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(*args.child)

    started = datetime.datetime.now(datetime.timezone.utc)
    meshmark = str(Path(args.meshmark).resolve())
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    chosen = [m for m in MODELS if m.quick or not args.quick]
    models = mark_models(chosen, meshmark, work / "models")
    if not models:
        sys.exit("survival: no model could be marked")
    paths = [p for p in PATHS if args.filter in p.key]
    versions = {package: package_version(package) for _, package, _ in TOOLS}
    notes = headless_notes(models[0].marked, work / "headless") if versions.get("meshlab") else {}

    script = str(Path(__file__).resolve())
    results = {p.key: {} for p in paths}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {}
        for i, p in enumerate(paths):
            for m in models:
                if m.fmt in p.formats:
                    folder = work / "runs" / f"{i:02d}-{m.short}"
                    futures[pool.submit(run_one, script, meshmark, p, m, folder)] = (p, m)
        for n, future in enumerate(concurrent.futures.as_completed(futures), 1):
            p, m = futures[future]
            results[p.key][m.name] = future.result()
            print(f"\r[{n}/{len(futures)}] {p.key} on {m.short}: {results[p.key][m.name]['outcome']}"
                  .ljust(100)[:100], end="", file=sys.stderr, flush=True)
    print(file=sys.stderr)
    rows = [(p, summarise(p, models, results[p.key])) for p in paths]
    seconds = (datetime.datetime.now(datetime.timezone.utc) - started).total_seconds()
    root = Path(__file__).resolve().parent.parent
    output = Path(args.output) if args.output else (work / "survival.md" if args.quick else root / "docs/survival.md")
    output.write_text(markdown(chosen, rows, versions, notes, meshmark, args.quick, started, seconds))
    print(f"wrote {output}", file=sys.stderr)


if __name__ == "__main__":
    main()
