"""The module as a package: its version, its stubs beside it, its docstrings from the option table, and its
long grids run with the GIL released."""
import ast
import pathlib
import re
import threading
import time

import numpy as np

import reflsyn
from conftest import run_cli

STUBS = pathlib.Path(__file__).resolve().parents[1] / "reflsyn.pyi"


def test_version_is_the_projects():
    cmake = (pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    assert reflsyn.__version__ == re.search(r"project\(reflsyn VERSION (\S+)", cmake).group(1)


def signature(function):
    """Parameter names, keyword-only marker and defaults as the module declares them (its first doc line)."""
    first = function.__doc__.splitlines()[0]
    tree = ast.parse("def " + re.sub(r" -> .*$", "", first) + ": pass")
    return arguments(tree.body[0].args)


def arguments(a):
    def default(node):
        return None if node is None else ast.literal_eval(node)

    positional = [p.arg for p in a.args]
    keywords = {p.arg: default(d) for p, d in zip(a.kwonlyargs, a.kw_defaults)}
    return positional, keywords


def test_stubs_declare_the_modules_functions_and_arguments():
    stubs = ast.parse(STUBS.read_text())
    functions = {f.name: f for f in stubs.body if isinstance(f, ast.FunctionDef)}
    assert sorted(functions) == sorted(n for n in (
        "solve", "optimize", "cuts", "grid", "aperture", "export", "read_cut", "write_cut"))
    for name, f in functions.items():
        assert arguments(f.args) == signature(getattr(reflsyn, name)), name
    # The analysis settings: the stub's Analyze keys are the ones the module takes (its refusal lists them).
    analyze = next(c for c in stubs.body if isinstance(c, ast.ClassDef) and c.name == "Analyze")
    stub_keys = [s.target.id for s in analyze.body if isinstance(s, ast.AnnAssign)]
    try:
        reflsyn.solve(1, Dm=100, Lm=60, Te=15, To=-50, Tp=-100, analyze={"colour": 1})
    except ValueError as e:
        known = str(e).split(" is none of ")[1].split(", ")
    assert stub_keys == known


def test_docstrings_carry_the_option_tables_help():
    status, help_text, _ = run_cli(["--help"])
    assert status == 0
    for flag, key in [("--Dm", "Dm"), ("--threads", "threads"), ("--taper", "taper"), ("--no-trace", "trace")]:
        line = next(l for l in help_text.splitlines() if l.startswith(f"  {flag} "))
        words = line[35:]
        assert words in reflsyn.solve.__doc__, key
    assert help_text in reflsyn.__doc__


def test_a_long_grid_lets_other_python_threads_run():
    Lm = np.linspace(20, 120, 400)
    To = np.linspace(-70, -30, 500)[:, None]
    ticks = 0
    worker = threading.Thread(
        target=lambda: reflsyn.solve(1, Dm=100, Lm=Lm, Te=15, To=To, Tp=-100, trace=False, threads=1))
    start = time.perf_counter()
    worker.start()
    while worker.is_alive():
        ticks += 1
        time.sleep(0.001)
    elapsed = time.perf_counter() - start
    # While the grid is solved the GIL is free: this thread wakes every millisecond or so.
    assert elapsed > 0.05
    assert ticks > elapsed / 0.01


def test_a_long_grid_stops_at_a_signal():
    import signal

    class Stop(Exception):
        pass

    def stop(signum, frame):
        raise Stop

    # 2000 analysed designs: about ten seconds of work on two cores.
    Lm = np.linspace(40, 120, 40)
    To = np.linspace(-60, -35, 50)[:, None]
    previous = signal.signal(signal.SIGALRM, stop)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        start = time.perf_counter()
        try:
            reflsyn.solve(1, Dm=100, Lm=Lm, Te=15, To=To, Tp=-100, analyze=dict(wavelength=1))
            stopped = False
        except Stop:
            stopped = True
        elapsed = time.perf_counter() - start
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # The handler's exception ends the call within a tenth of a second or so of the signal, once the
    # designs in hand are done.
    assert stopped and elapsed < 3


def test_progress_says_how_far_a_grid_is_on_stderr(capsys):
    Lm = np.linspace(40, 80, 24)
    quiet = reflsyn.solve(1, Dm=100, Lm=Lm, Te=15, To=-50, Tp=-100, analyze={"wavelength": 1})
    assert capsys.readouterr().err == ""
    loud = reflsyn.solve(1, Dm=100, Lm=Lm, Te=15, To=-50, Tp=-100, analyze={"wavelength": 1}, progress=True)
    err = capsys.readouterr().err
    assert "reflsyn: 24 designs done in" in err
    assert all(line.startswith("reflsyn: ") for line in err.splitlines())
    np.testing.assert_array_equal(quiet["directivity_dBi"], loud["directivity_dBi"])
    try:
        reflsyn.solve(1, Dm=100, Lm=60, Te=15, To=-50, Tp=-100, progress="yes")
    except TypeError as e:
        assert "progress" in str(e)
    else:
        raise AssertionError("progress='yes' was taken")
