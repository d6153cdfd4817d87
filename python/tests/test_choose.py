"""Choosing designs from Python as reflsyn-solve chooses them: the limits, the ranking and the optimiser give
the same designs as the command line's --require, --with, --without, --sort, --best and --optimize."""
import numpy as np
import pytest

import reflsyn
from conftest import cli_records, run_cli

# A grid of the worked antenna's offsets and distances, in the order of reflsyn-solve's --vary (the last
# range fastest); analysed at 4 length units, so 19 wavelengths is 76.
LM = np.arange(30, 111, 10)
TO = np.arange(-70, -19, 10)
GRID = dict(Dm=100, Te=15, Tp=-100, Lm=LM[:, None], To=TO)
VARY = ["--Dm", "100", "--Te", "15", "--Tp", "-100", "--vary", "Lm=30:110:10", "--vary", "To=-70:-20:10",
        "--analyze", "--wavelength", "4"]


def designs(rows):
    return [(float(l), float(t)) for l, t in zip(rows["Lm"], rows["To"])]


def cli_designs(extra):
    return [(r["Lm"], r["To"]) for r in cli_records(1, extra=[*VARY, *extra])]


@pytest.mark.parametrize("kwargs, args", [
    (dict(require="sub_width >= 19lambda"), ["--require", "sub_width >= 19lambda"]),
    (dict(require=["sub_size > 18lambda", "aperture_eff > 0.5"], without="blocked"),
     ["--require", "sub_size > 18lambda", "--require", "aperture_eff > 0.5", "--without", "blocked"]),
    (dict(with_=["blocked"], sort="blocked_fraction:desc", best=4),
     ["--with", "blocked", "--sort", "blocked_fraction:desc", "--best", "4"]),
    (dict(without=("blocked", "feed-in-beam"), sort="sub_width"),
     ["--without", "blocked", "--without", "feed-in-beam", "--sort", "sub_width"]),
])
def test_limits_and_ranking_keep_the_command_lines_designs(kwargs, args):
    rows = reflsyn.solve(1, analyze=dict(wavelength=4), **GRID, **kwargs)
    want = cli_designs(args)
    assert 0 < len(want) < LM.size * TO.size
    assert designs(rows) == want
    # Each row is the design of the grid element its index names.
    lm, to = np.broadcast_arrays(GRID["Lm"], GRID["To"])
    assert np.array_equal(rows["Lm"], lm.ravel()[rows["index"]].astype(np.float32))
    assert np.array_equal(rows["To"], to.ravel()[rows["index"]].astype(np.float32))


def test_the_width_limit_is_not_the_longest_chords():
    rows = reflsyn.solve(1, analyze=dict(wavelength=4), **GRID, require="sub_size >= 19lambda")
    narrow = rows["sub_width_lambda"] < 19
    assert narrow.any() and (rows["sub_width_lambda"] < rows["sub_size_lambda"]).all()
    kept = reflsyn.solve(1, analyze=dict(wavelength=4), **GRID, require="sub_width >= 19lambda")
    assert (kept["sub_width_lambda"] >= 19).all()
    # A subreflector is no wider than its longest chord: the width limit keeps the long ones not narrow.
    assert designs(kept) == [d for d, n in zip(designs(rows), narrow) if not n]


def test_the_optimiser_finds_the_command_lines_design():
    limits = ["--without", "blocked", "--require", "sub_width >= 19lambda"]
    record, = cli_records(1, extra=["--Dm", "100", "--Te", "15", "--Tp", "-100", "--vary", "Lm=30:110",
                                    "--vary", "To=-70:-20", "--analyze", "--wavelength", "4",
                                    "--optimize", "aperture_eff:max", "--max-evaluations", "40", "--seed", "3",
                                    *limits])
    best = reflsyn.optimize(1, "aperture_eff:max", Dm=100, Te=15, Tp=-100, Lm=(30, 110), To=(-70, -20),
                            analyze=dict(wavelength=4), without="blocked", require="sub_width >= 19lambda",
                            max_evaluations=40, seed=3)
    assert len(best["index"]) == 1
    assert (best["Lm"][0], best["To"][0]) == (np.float32(record["Lm"]), np.float32(record["To"]))
    assert best["aperture_eff"][0] == record["aperture_eff"]
    assert best["sub_width_lambda"][0] >= 19 and "blocked" not in best["findings"][0]


def test_a_search_that_meets_no_limit_says_so_as_the_command_line_does():
    status, _, err = run_cli(["--option", "1", "--Dm", "100", "--Te", "15", "--Tp", "-100", "--vary", "Lm=30:110",
                              "--vary", "To=-70:-20", "--optimize", "sub_size:min", "--max-evaluations", "20",
                              "--require", "sub_width > 1e9"])
    assert status == 1
    with pytest.raises(ValueError) as raised:
        reflsyn.optimize(1, "sub_size:min", Dm=100, Te=15, Tp=-100, Lm=(30, 110), To=(-70, -20),
                         max_evaluations=20, require="sub_width > 1e9")
    assert str(raised.value) == err.removeprefix("reflsyn-solve: ").rstrip("\n")


@pytest.mark.parametrize("kwargs, sentence", [
    (dict(Lm=60, To=-50), "--optimize needs --vary ranges to search"),
    (dict(Lm=(30, 110, 5), To=-50), "Lm: a range to search needs (low, high)"),
    (dict(Lm=(30, 110), To=[-50, -40]),
     "the values name 2 designs: give one number for each value held and (low, high) for each range searched"),
])
def test_the_optimisers_refusals(kwargs, sentence):
    with pytest.raises(ValueError) as raised:
        reflsyn.optimize(1, "sub_size:min", Dm=100, Te=15, Tp=-100, max_evaluations=20, **kwargs)
    assert str(raised.value) == sentence
