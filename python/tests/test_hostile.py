"""Arguments a hostile caller gives: paths as bytes, NULs and lone surrogates, numbers beyond any design,
NumPy's bools, and an interrupt in the middle of one long analysis."""
import os
import signal
import threading
import time

import numpy as np
import pytest

import reflsyn
from conftest import WORKED


def test_paths_are_the_file_systems_and_a_nul_creates_nothing(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    # bytes and os.PathLike name the directory itself, never its repr.
    reflsyn.export(1, directory=b"out", **WORKED)
    assert sorted(os.listdir(tmp_path)) == ["out"]
    assert "design-1-main.stl" in os.listdir(tmp_path / "out")
    for kwargs in [dict(directory="a\0b"), dict(directory=b"a\0b"), dict(directory="c", name="x\0y")]:
        with pytest.raises(ValueError, match="holds no NUL"):
            reflsyn.export(1, **kwargs, **WORKED)
    assert sorted(os.listdir(tmp_path)) == ["out"]


@pytest.mark.parametrize("call, error, sentence", [
    (lambda: reflsyn.cuts(1, solution=2**64, analyze=dict(wavelength=1), **WORKED), ValueError,
     "solution 18446744073709551616: no design has that number"),
    (lambda: reflsyn.cuts(1, solution=-2**70, analyze=dict(wavelength=1), **WORKED), ValueError, "no design"),
    (lambda: reflsyn.export(1, directory="d", name="a\udcff", **WORKED), ValueError, "--name"),
    (lambda: reflsyn.solve(1, analyze=dict(wavelength=1, unit="m\udcff"), **WORKED), ValueError, "lone surrogate"),
])
def test_numbers_and_texts_beyond_any_design_raise_value_errors(tmp_path, monkeypatch, call, error, sentence):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error, match=sentence):
        call()


def test_numpy_bools_are_switches():
    # trace=False leaves out the traced measures, as --no-trace does; NumPy's bools say the same as Python's.
    for off, on in [(False, True), (np.bool_(False), np.bool_(True))]:
        assert "F_over_D" not in reflsyn.solve(1, trace=off, **WORKED)
        assert "F_over_D" in reflsyn.solve(1, trace=on, **WORKED)
    with pytest.raises(TypeError, match="trace: needs a bool"):
        reflsyn.solve(1, trace=1, **WORKED)


def test_an_interrupt_stops_one_long_analysis_within_a_second():
    # Geometric optics on a grid 90 degrees wide at 500 wavelengths across: many seconds of work.
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        reflsyn.grid(1, analyze=dict(wavelength=0.2), grid=(2, 1), grid_width=90, **WORKED)
    assert time.monotonic() - started < 1.3
