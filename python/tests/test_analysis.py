"""The analysis, the cuts and the aperture illumination against reflsyn-solve --analyze --patterns, and
against the physics they come from."""
import csv
import math
import re

import numpy as np
import pytest

import reflsyn
from conftest import GREGORIAN, WORKED, assert_records_equal, cli_records, run_cli, value_args

SETTINGS = [
    (dict(wavelength=1), ["--wavelength", "1"]),
    (dict(wavelength=2.5, feed="gaussian", taper=-10, polarisation="rhc"),
     ["--wavelength", "2.5", "--feed", "gaussian", "--taper", "-10", "--polarisation", "rhc"]),
    (dict(frequency=30e9, unit="m", polarisation="y", method="go"),
     ["--frequency", "3e10", "--unit", "m", "--polarisation", "y"]),
    (dict(wavelength=5, method="po", feed_diameter=0), ["--wavelength", "5", "--method", "po", "--feed-diameter", "0"]),
    (dict(wavelength=4, method="po", po_sampling=0.5, polarisation="rhc"),
     ["--wavelength", "4", "--method", "po", "--po-sampling", "0.5", "--polarisation", "rhc"]),
]


@pytest.mark.parametrize("analyze, args", SETTINGS)
@pytest.mark.parametrize("engine", ["reference", "exact"])
def test_analysis_fields_are_the_command_lines(analyze, args, engine):
    Lm = np.array([60.0, 80.0])
    result = reflsyn.solve(1, Dm=100, Lm=Lm, Te=15, To=-50, Tp=-100, engine=engine, analyze=analyze)
    extra = ["--vary", "Lm=60:80:20", "--analyze", *args] + (["--exact"] if engine == "exact" else [])
    assert_records_equal(result, cli_records(1, dict(Dm=100, Te=15, To=-50, Tp=-100), extra))
    assert np.all(result["aperture_eff"] > 0.5)


def test_a_design_that_cannot_be_analysed_keeps_its_row():
    # Lm = 40 meets no exact design: its row says why, and the analysis fields are not known.
    result = reflsyn.solve(1, Dm=100, Lm=[40, 60], Te=15, To=-50, Tp=-100, engine="exact",
                           analyze=dict(wavelength=1))
    assert list(result["solution"]) == [0, 1]
    assert math.isnan(result["aperture_eff"][0]) and result["aperture_eff"][1] > 0.5
    assert result["findings"][0] and result["kind"][0] is None


def read_cut(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return {k: np.array([float(r[k]) for r in rows]) for k in ("angle_deg", "co_dB", "cross_dB")}


@pytest.mark.parametrize("values, engine, analyze, args", [
    (WORKED, "reference", dict(wavelength=1), ["--wavelength", "1"]),
    (GREGORIAN, "exact", dict(wavelength=2, polarisation="lhc"), ["--wavelength", "2", "--polarisation", "lhc", "--exact"]),
    (WORKED, "reference", dict(wavelength=5, method="po"), ["--wavelength", "5", "--method", "po"]),
])
def test_cuts_are_the_command_lines_pattern_files(tmp_path, values, engine, analyze, args):
    cuts = reflsyn.cuts(1, engine=engine, analyze=analyze, **values)
    row = reflsyn.solve(1, engine=engine, analyze=analyze, **values)
    status, _, err = run_cli(["--option", 1, *value_args(values), "--analyze", *args, "--patterns", tmp_path])
    assert status == 0, err
    assert sorted(cuts) == [0, 45, 90]
    for phi, cut in cuts.items():
        written = read_cut(tmp_path / f"design-1-cut-{phi}.csv")
        for name in ("angle_deg", "co_dB", "cross_dB"):
            decimals = 6 if name == "angle_deg" else 4
            assert np.all(np.abs(cut[name] - written[name]) <= 0.5 * 10.0**-decimals * 1.000001), (phi, name)
        # The complex fields are amplitudes whose power is directivity: their levels less the directivity
        # are the dB columns. (The directivity of an analysis with cuts may differ from the record's in the
        # last thousandths of a dB: the cuts ask for a finer sampling.)
        for name in ("co", "cross"):
            lit = cut[f"{name}_dB"] > -290  # a Dragonian antenna has no cross-polar field by GO
            if not lit.any():
                continue
            offset = 20 * np.log10(np.abs(cut[name][lit])) - cut[f"{name}_dB"][lit]
            assert np.ptp(offset) < 1e-9 and offset[0] == pytest.approx(row["directivity_dBi"][0], abs=0.01)


def half_power_width(cut):
    """The width between the -3.0103 dB crossings on either side of the axis, interpolated linearly in dB."""
    x, y = cut["angle_deg"], cut["co_dB"] + 10 * math.log10(2)
    middle = len(x) // 2
    edges = []
    for step in (1, -1):
        i = middle
        while y[i + step] > 0:
            i += step
        edges.append(x[i] + (x[i + step] - x[i]) * y[i] / (y[i] - y[i + step]))
    return abs(edges[0] - edges[1])


def test_cuts_peak_on_the_axis_and_narrow_with_the_wavelength():
    # The beamwidth of an aperture whose illumination does not change scales with wavelength / diameter;
    # the cut's half-power width is the beamwidth the pattern figures find by their own search.
    widths = []
    for wavelength in (2.0, 1.0):
        analyze = dict(wavelength=wavelength)
        cut = reflsyn.cuts(1, engine="exact", analyze=analyze, **WORKED)[90]
        assert np.argmax(cut["co_dB"]) == len(cut["co_dB"]) // 2
        widths.append(half_power_width(cut))
        figure = reflsyn.solve(1, engine="exact", analyze=analyze, **WORKED)["hpbw_90_deg"][0]
        assert widths[-1] == pytest.approx(figure, rel=2e-3)
    assert widths[0] / widths[1] == pytest.approx(2, rel=5e-3)


@pytest.mark.parametrize("values, polarisation", [(WORKED, "x"), (GREGORIAN, "rhc")])
def test_aperture_samples_integrate_to_the_efficiencies(values, polarisation):
    analyze = dict(wavelength=1, polarisation=polarisation)
    a = reflsyn.aperture(1, engine="exact", analyze=analyze, **values)
    row = reflsyn.solve(1, engine="exact", analyze=analyze, **values)
    k = 0  # the first design (either kind)
    whole = ~a["shadow"]
    w, co, cross = a["weight"], a["co"], a["cross"]
    # The unshadowed samples cover the whole aperture, a circle of diameter Dm; all of them the lit part.
    area = w[whole].sum()
    assert area == pytest.approx(math.pi * values["Dm"] ** 2 / 4, rel=1e-6)
    assert np.all(np.hypot(a["x"], a["y"]) <= values["Dm"] / 2 * (1 + 1e-9))
    assert np.all(w[a["shadow"]] < 0) and np.all(w[whole] > 0)
    taper = abs((w[whole] * co[whole]).sum()) ** 2 / (area * (w[whole] * abs(co[whole]) ** 2).sum())
    polar = (w[whole] * abs(co[whole]) ** 2).sum() / (w[whole] * (abs(co[whole]) ** 2 + abs(cross[whole]) ** 2)).sum()
    blockage = abs((w * co).sum()) ** 2 / abs((w[whole] * co[whole]).sum()) ** 2
    # The samples are the cuts' grid, finer than the figures' own: the sums agree as the grids converge.
    assert taper == pytest.approx(row["taper_eff"][k], rel=1e-6)
    assert polar == pytest.approx(row["polarisation_eff"][k], rel=1e-6)
    assert blockage == pytest.approx(row["blockage_eff"][k], rel=1e-4)


def test_physical_optics_has_no_aperture_field():
    with pytest.raises(ValueError, match="^aperture: "):
        reflsyn.aperture(1, analyze=dict(wavelength=5, method="po"), **WORKED)


def test_one_design_is_asked_for():
    with pytest.raises(ValueError, match="the values name 2 designs"):
        reflsyn.cuts(1, Dm=100, Lm=[60, 70], Te=15, To=-50, Tp=-100, analyze=dict(wavelength=1))
    with pytest.raises(ValueError, match="no design meets the values"):
        reflsyn.cuts(1, Dm=100, Lm=40, Te=15, To=-50, Tp=-100, engine="exact", analyze=dict(wavelength=1))
    with pytest.raises(ValueError, match="solution 2: the values give 1 design"):
        reflsyn.aperture(1, engine="exact", solution=2, analyze=dict(wavelength=1), **WORKED)
    with pytest.raises(ValueError, match="--analyze needs --wavelength"):
        reflsyn.cuts(1, analyze={}, **WORKED)
    with pytest.raises(TypeError):
        reflsyn.cuts(1, **WORKED)


@pytest.mark.parametrize("method", ["go", "po"])
def test_grid_is_the_command_lines_grid_file_and_holds_the_cuts(tmp_path, method):
    analyze = dict(wavelength=5, method=method)
    grid = reflsyn.grid(1, analyze=analyze, grid=(11, 8), **WORKED)
    cuts = reflsyn.cuts(1, analyze=analyze, **WORKED)
    status, _, err = run_cli(["--option", 1, *value_args(WORKED), "--analyze", "--wavelength", "5", "--method",
                              method, "--patterns", tmp_path, "--grid", "11,8"])
    assert status == 0, err
    assert grid["co"].shape == grid["co_dB"].shape == (11, 8)
    assert list(grid["phi_deg"]) == pytest.approx([45 * j for j in range(8)])
    with open(tmp_path / "design-1-grid.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    for key in ("co", "cross"):
        written = np.array([complex(float(r[f"{key}_re"]), float(r[f"{key}_im"])) for r in rows]).reshape(8, 11).T
        assert np.all(np.abs(grid[key] - written) <= 1e-9 * np.abs(grid["co"][0, 0])), key
    # The planes 0, 45 and 90 degrees at every 100th angle of the cuts (1001 over the same half width).
    for j, phi in enumerate([0, 45, 90]):
        assert np.abs(grid["co"][:, j] - cuts[phi]["co"][500::50]).max() < 1e-7 * np.abs(grid["co"][0, 0])


@pytest.mark.parametrize("grid, error, sentence", [
    ((1, 8), ValueError, '--grid: NTHETA needs a whole number from 2 to 10001, not "1"'),
    ((11,), ValueError, "grid: needs (NTHETA, NPHI): two whole numbers"),
    ("11,8", TypeError, "grid: needs (NTHETA, NPHI), not str"),
    ((11.0, 8), TypeError, "grid[0]: needs an int, not float"),
])
def test_a_bad_grid_raises(grid, error, sentence):
    with pytest.raises(error) as raised:
        reflsyn.grid(1, analyze=dict(wavelength=5), grid=grid, **WORKED)
    assert str(raised.value) == sentence


@pytest.mark.parametrize("method", ["go", "po"])
def test_the_cuts_window_is_the_one_asked_for(method):
    analyze = dict(wavelength=5, method=method, cut_width=10, cut_points=21, cut_phi=[30, 120])
    cuts = reflsyn.cuts(1, analyze=analyze, **WORKED)
    assert sorted(cuts) == [30, 120]
    for cut in cuts.values():
        assert len(cut["co_dB"]) == 21
        assert cut["angle_deg"][0] == pytest.approx(-10) and cut["angle_deg"][-1] == pytest.approx(10)
    row = reflsyn.solve(1, analyze=dict(wavelength=5, method=method, po_accuracy=-60), **WORKED)
    if method == "po":
        assert row["po_convergence_dB"][0] <= -60
    else:
        assert math.isnan(row["po_convergence_dB"][0])


def test_a_feed_written_out_reads_back_by_path_and_as_arrays(tmp_path):
    # The corrugated horn reflsyn-solve wrote as STEM-feed.cut lights the worked design the same read by
    # path, read by read_cut and given as arrays, and written again by write_cut; the fields are the
    # command line's.
    horn = ["--feed", "corrugated", "--horn-radius", "2", "--horn-slant-length", "20"]
    run_cli(["--option", "1", *value_args(WORKED), "--analyze", "--wavelength", "1", *horn, "--name", "w",
             "--patterns", str(tmp_path)])
    path = str(tmp_path / "w-feed.cut")
    cuts = reflsyn.read_cut(path)
    assert sorted(cuts) == [0, 45, 90, 135]
    assert len(cuts[0]["angle_deg"]) == 361 and cuts[0]["co_dB"].max() == 0
    reflsyn.write_cut(str(tmp_path / "again.cut"), cuts)
    again = reflsyn.read_cut(str(tmp_path / "again.cut"))
    for phi in cuts:
        assert np.allclose(again[phi]["co"], cuts[phi]["co"], rtol=1e-9, atol=1e-12)
    direct = reflsyn.solve(1, **WORKED, analyze=dict(wavelength=1, feed="corrugated", horn_radius=2,
                                                     horn_slant_length=20))
    for given in (path, cuts, str(tmp_path / "again.cut")):
        read = reflsyn.solve(1, **WORKED, analyze=dict(wavelength=1, feed_pattern=given))
        assert abs(read["directivity_dBi"][0] - direct["directivity_dBi"][0]) < 1e-6
        assert abs(read["feed_phase_centre"][0]) < 1e-6
    assert_records_equal(reflsyn.solve(1, **WORKED, analyze=dict(wavelength=1, feed_pattern=path)),
                         cli_records(1, WORKED, ["--analyze", "--wavelength", "1", "--feed-pattern", path]))


def test_a_bad_cut_file_is_refused_with_its_line(tmp_path):
    bad = tmp_path / "bad.cut"
    bad.write_text("t\n 0 1 3 0 3 1 2\n 1 0 0 0\n 1 0 x 0\n 1 0 0 0\n")
    with pytest.raises(ValueError, match=f'^{bad}:4: "x" is not a number$'):
        reflsyn.read_cut(str(bad))
    with pytest.raises(ValueError, match=f'^--feed-pattern: {bad}:4: "x" is not a number$'):
        reflsyn.solve(1, **WORKED, analyze=dict(wavelength=1, feed_pattern=str(bad)))
    with pytest.raises(ValueError, match="equal rising steps"):
        reflsyn.write_cut(str(tmp_path / "w.cut"), {0: dict(angle_deg=[0, 1, 3], co=[1, 1, 1], cross=[0, 0, 0])})
    assert not (tmp_path / "w.cut").exists()


@pytest.mark.parametrize("method", ["go", "po"])
def test_a_moved_feed_is_the_command_lines_and_scans_the_beam_away_from_the_move(method):
    # A 24-wavelength design, its feed moved a wavelength across the plane of symmetry: the records are
    # reflsyn-solve --feed-offset's, given as a tuple or as its text; the beam leaves the axis away from the
    # move (phi near -90 degrees for +y), by about the same angle by either method, and the peak drops a little.
    analyze = dict(wavelength=4.1666667, method=method, po_accuracy=-50)
    moved = reflsyn.solve(1, **WORKED, analyze=dict(analyze, feed_offset=(0, 4.1666667, 0)))
    args = ["--analyze", "--wavelength", "4.1666667", "--method", method, "--po-accuracy", "-50"]
    assert_records_equal(moved, cli_records(1, WORKED, [*args, "--feed-offset", "0,4.1666667,0"]))
    assert_records_equal(reflsyn.solve(1, **WORKED, analyze=dict(analyze, feed_offset="0,4.1666667,0")),
                         cli_records(1, WORKED, [*args, "--feed-offset", "0,4.1666667,0"]))
    assert moved["beam_phi_deg"][0] == pytest.approx(-90, abs=5)
    assert 0 < moved["scan_loss_dB"][0] < 0.5
    # The equivalent paraboloid's scan (Feq = Dm / (4 tan(Te/2)), Lo's factor near 1 at Te = 15 degrees).
    feq = WORKED["Dm"] / (4 * math.tan(math.radians(WORKED["Te"]) / 2))
    assert moved["beam_deg"][0] == pytest.approx(math.degrees(math.atan(4.1666667 / feq)), rel=0.1)


@pytest.mark.parametrize("offset, error, sentence", [
    ((0, 1), ValueError, "needs (DX, DY, DZ): three numbers"),
    ("1,2", ValueError, "DX,DY,DZ"),
    ((0, float("nan"), 0), ValueError, "DX,DY,DZ"),
    (1.5, TypeError, "needs (DX, DY, DZ), not float"),
    ((0, "a", 0), TypeError, "feed_offset"),
])
def test_a_bad_feed_offset_raises(offset, error, sentence):
    with pytest.raises(error, match=re.escape(sentence)):
        reflsyn.solve(1, **WORKED, analyze=dict(wavelength=1, feed_offset=offset))
