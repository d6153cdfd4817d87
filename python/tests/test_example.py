"""The README's script runs as written and draws its figure."""
import os
import pathlib
import runpy

import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "efficiency_map.py"


def test_the_efficiency_map_script_runs(tmp_path, monkeypatch, capsys):
    pytest.importorskip("matplotlib")
    monkeypatch.setenv("MPLBACKEND", "Agg")
    monkeypatch.chdir(tmp_path)
    runpy.run_path(str(EXAMPLE), run_name="__main__")
    figure = tmp_path / "python-map.png"
    assert figure.stat().st_size > 10000
    assert capsys.readouterr().out.startswith("best aperture efficiency 0.8")
