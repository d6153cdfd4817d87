"""reflsyn.export writes the files reflsyn-solve --export writes, byte for byte, named as it names them."""
import os

import numpy as np
import pytest

import reflsyn
from conftest import SEVERAL, WORKED, run_cli, value_args


def files(directory):
    return {p.name: p.read_bytes() for p in sorted(directory.iterdir())}


@pytest.mark.parametrize("option, values, engine, extra", [
    (1, WORKED, "reference", {}),
    (1, WORKED, "extended", dict(name="worked", mesh=16)),
    (3, SEVERAL, "exact", {}),
    (1, WORKED, "exact", dict(unit="m", export_scale="mm")),
    (1, WORKED, "reference", dict(unit="m", export_scale="mm", export_frame="local")),
])
def test_export_writes_the_command_lines_files(tmp_path, option, values, engine, extra):
    mine, theirs = tmp_path / "module", tmp_path / "program"
    args = ["--option", option, *value_args(values), "--export", theirs]
    args += {"reference": [], "extended": ["--arithmetic", "extended"], "exact": ["--exact"]}[engine]
    for key, value in extra.items():
        args += [f"--{key.replace('_', '-')}", value]
    status, _, err = run_cli(args)
    assert status == 0, err
    result = reflsyn.export(option, engine=engine, directory=mine, **values, **extra)
    assert files(mine) == files(theirs)
    stem = extra.get("name", "design-1")
    if "export_scale" in extra:
        assert b"mm" in files(mine)[f"{stem}.obj"]
    assert f"{stem}.obj" in files(mine) and f"{stem}-main.stl" in files(mine)
    assert list(result["findings"]) == [f for f in reflsyn.solve(option, engine=engine, **values)["findings"]]


def test_a_grid_exports_each_design_and_says_which_cannot_be(tmp_path):
    # Lm = 40 meets no exact design: nothing to export. Lm = 60 and 80 do.
    result = reflsyn.export(1, Dm=100, Lm=np.array([40, 60, 80]), Te=15, To=-50, Tp=-100, engine="exact",
                            directory=tmp_path / "out", name="grid")
    names = files(tmp_path / "out")
    assert {n.split("-")[1].split(".")[0] for n in names} == {"2", "3"}
    assert len(names) == 12
    assert list(result["solution"]) == [0, 1, 1]


def test_a_formulas_design_without_surfaces_gets_the_finding_not_exported(tmp_path):
    # Tp = +100: the feed looks away from the subreflector; a ray misses, and the meshes cannot be built.
    bad = dict(Dm=100, Lm=60, Te=15, To=-50, Tp=100)
    result = reflsyn.export(1, directory=tmp_path / "module", **bad)
    status, out, err = run_cli(["--option", 1, *value_args(bad), "--export", tmp_path / "cli", "--format", "csv"])
    assert status == 0, err
    assert "not-exported" in result["findings"][0] and "not-exported" in out
    assert files(tmp_path / "cli") == files(tmp_path / "module")


def test_a_file_that_cannot_be_written_raises_oserror_naming_it(tmp_path):
    (tmp_path / "design-1-main.stl").mkdir()
    with pytest.raises(OSError, match="cannot write .*design-1-main.stl"):
        reflsyn.export(1, directory=tmp_path, **WORKED)
    status, _, err = run_cli(["--option", 1, *value_args(WORKED), "--export", tmp_path])
    assert status == 1 and "cannot write" in err
    # Nothing half written: no temporary is left behind.
    assert not [p for p in os.listdir(tmp_path) if p.startswith(".")]


def test_a_directory_that_cannot_be_made(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("")
    status, _, err = run_cli(["--option", 1, *value_args(WORKED), "--export", blocker / "sub"])
    with pytest.raises(ValueError) as raised:
        reflsyn.export(1, directory=blocker / "sub", **WORKED)
    assert status == 2 and str(raised.value) == err.removeprefix("reflsyn-solve: ").rstrip("\n")
    with pytest.raises(ValueError, match="^--mesh: needs a whole number from 8 to "):
        reflsyn.export(1, directory=tmp_path, mesh=4, **WORKED)
    with pytest.raises(ValueError, match="^--name: needs a file name without '/'"):
        reflsyn.export(1, directory=tmp_path, name="a/b", **WORKED)
    with pytest.raises(ValueError, match="^--export-scale needs --unit: the designs' own unit$"):
        reflsyn.export(1, directory=tmp_path, export_scale="mm", **WORKED)
