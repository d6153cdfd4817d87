"""Every bad argument raises with the sentence reflsyn-solve prints for the same request, and prints nothing."""
import numpy as np
import pytest

import reflsyn
from conftest import WORKED, run_cli

W = ["--Dm", "100", "--Lm", "60", "--Te", "15", "--To", "-50", "--Tp", "-100"]
ANALYSE = ["--analyze"]

# (keyword arguments of solve(), the same request on the command line)
CASES = [
    (dict(option=0, **WORKED), ["--option", "0", *W]),
    (dict(option=6, **WORKED), ["--option", "6", *W]),
    (dict(option=1, Dm=100, Lm=60, Te=15, To=-50), ["--option", "1", *W[:-2]]),
    (dict(option=1, F=300, **WORKED), ["--option", "1", "--F", "300", *W]),
    (dict(option=2, **WORKED), ["--option", "2", *W]),
    (dict(option=1, **{**WORKED, "Dm": np.inf}), ["--option", "1", *W[2:], "--Dm", "inf"]),
    (dict(option=1, **{**WORKED, "Te": [15, np.nan]}), ["--option", "1", "--Dm", "100", "--Lm", "60", "--Te", "nan",
                                                         "--To", "-50", "--Tp", "-100"]),
    (dict(option=1, **{**WORKED, "Lm": 1e39}), ["--option", "1", *W[:2], "--Lm", "1e+39", *W[4:]]),
    (dict(option=1, engine="extended", **{**WORKED, "Lm": [60, -4e38]}),
     ["--option", "1", "--arithmetic", "extended", *W[:2], "--Lm", "-4e+38", *W[4:]]),
    (dict(option=1, engine="exact", **{**WORKED, "Lm": np.inf}), ["--option", "1", "--exact", *W[:2], "--Lm", "inf", *W[4:]]),
    (dict(option=1, kind="ellipsoid", **WORKED), ["--option", "1", "--kind", "ellipsoid", *W]),
    (dict(option=1, engine="exact", kind="paraboloid", **WORKED), ["--option", "1", "--exact", "--kind", "paraboloid", *W]),
    (dict(option=1, threads=0, **WORKED), ["--option", "1", "--threads", "0", *W]),
    (dict(option=1, threads=65, **WORKED), ["--option", "1", "--threads", "65", *W]),
    (dict(option=1, max_designs=0, **WORKED), ["--option", "1", "--max-designs", "0", *W]),
    (dict(option=1, analyze={}, **WORKED), ["--option", "1", *ANALYSE, *W]),
    (dict(option=1, analyze=dict(wavelength=0), **WORKED), ["--option", "1", *ANALYSE, "--wavelength", "0", *W]),
    (dict(option=1, analyze=dict(wavelength=np.inf), **WORKED), ["--option", "1", *ANALYSE, "--wavelength", "inf", *W]),
    (dict(option=1, analyze=dict(wavelength=1, frequency=1e9), **WORKED),
     ["--option", "1", *ANALYSE, "--wavelength", "1", "--frequency", "1e9", *W]),
    (dict(option=1, analyze=dict(frequency=1e9), **WORKED), ["--option", "1", *ANALYSE, "--frequency", "1e9", *W]),
    (dict(option=1, analyze=dict(frequency=1e9, unit="yd"), **WORKED),
     ["--option", "1", *ANALYSE, "--frequency", "1e9", "--unit", "yd", *W]),
    (dict(option=1, analyze=dict(wavelength=1, feed="horn"), **WORKED),
     ["--option", "1", *ANALYSE, "--wavelength", "1", "--feed", "horn", *W]),
    (dict(option=1, analyze=dict(wavelength=1, taper=3), **WORKED),
     ["--option", "1", *ANALYSE, "--wavelength", "1", "--taper", "3", *W]),
    (dict(option=1, analyze=dict(wavelength=1, polarisation="z"), **WORKED),
     ["--option", "1", *ANALYSE, "--wavelength", "1", "--polarisation", "z", *W]),
    # The chooser's arguments: the limits' grammar, finding codes, the ranking.
    (dict(option=1, require="sub_size >= 10lambd", **WORKED), ["--option", "1", *W, "--require", "sub_size >= 10lambd"]),
    (dict(option=1, require=["F_over_D < 2", "sub_size >= 3lambda"], **WORKED),
     ["--option", "1", *W, "--require", "F_over_D < 2", "--require", "sub_size >= 3lambda"]),
    (dict(option=1, trace=False, require="sub_width > 1", **WORKED),
     ["--option", "1", "--no-trace", *W, "--require", "sub_width > 1"]),
    (dict(option=1, with_="blockd", **WORKED), ["--option", "1", *W, "--with", "blockd"]),
    (dict(option=1, without=("blocked", "shadow"), **WORKED),
     ["--option", "1", *W, "--without", "blocked", "--without", "shadow"]),
    (dict(option=1, sort="sub_size:up", **WORKED), ["--option", "1", *W, "--sort", "sub_size:up"]),
    (dict(option=1, best=3, **WORKED), ["--option", "1", *W, "--best", "3"]),
    (dict(option=1, sort="aperture_eff", **WORKED), ["--option", "1", *W, "--sort", "aperture_eff"]),
]


@pytest.mark.parametrize("kwargs, args", CASES)
def test_bad_values_raise_the_command_lines_sentence(kwargs, args, capfd):
    status, out, err = run_cli(args)
    assert status == 2 and out == "" and err.startswith("reflsyn-solve: ")
    with pytest.raises(ValueError) as raised:
        reflsyn.solve(**kwargs)
    assert str(raised.value) == err.removeprefix("reflsyn-solve: ").rstrip("\n")
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("kwargs, sentence", [
    (dict(engine="double"), 'engine: needs reference, extended or exact, not "double"'),
    (dict(Dm=[1, 2], Lm=[1, 2, 3]),
     "the values cannot be broadcast to one shape: Dm (2,), Lm (3,), Te (), To (), Tp ()"),
    (dict(Lm=np.zeros((10, 20)), max_designs=199), "the values make 200 designs, more than max_designs allows (199)"),
    # Four axes of 100000 values each: 1e20 designs, past any integer count.
    (dict(Dm=np.ones((100000, 1, 1, 1)), Lm=np.ones((100000, 1, 1)), Te=np.ones((100000, 1)), To=np.ones(100000)),
     "the values make 1e+20 designs, more than max_designs allows (10000000)"),
])
def test_requests_the_command_line_cannot_make(kwargs, sentence):
    with pytest.raises(ValueError) as raised:
        reflsyn.solve(1, **{**WORKED, **kwargs})
    assert str(raised.value) == sentence


def test_an_unknown_analysis_setting_is_refused_with_the_known_ones():
    with pytest.raises(ValueError, match='^analyze: "colour" is none of wavelength, frequency, unit, feed, taper, '
                                         'polarisation, method'):
        reflsyn.solve(1, analyze=dict(wavelength=1, colour="red"), **WORKED)


def test_an_unknown_method_is_refused_and_geometric_optics_is_the_default():
    with pytest.raises(ValueError, match='^--method: .*"fdtd"'):
        reflsyn.solve(1, analyze=dict(wavelength=1, method="fdtd"), **WORKED)
    go = reflsyn.solve(1, analyze=dict(wavelength=1, method="go"), **WORKED)
    default = reflsyn.solve(1, analyze=dict(wavelength=1), **WORKED)
    assert go["aperture_eff"][0] == default["aperture_eff"][0]


@pytest.mark.parametrize("kwargs", [
    dict(option=1.0, **WORKED),
    dict(option="1", **WORKED),
    dict(option=True, **WORKED),
    dict(option=1, **{**WORKED, "Dm": "100"}),
    dict(option=1, **{**WORKED, "Dm": [100, "x"]}),
    dict(option=1, **{**WORKED, "Dm": 100 + 1j}),
    dict(option=1, engine=3, **WORKED),
    dict(option=1, trace=1, **WORKED),
    dict(option=1, threads=2.0, **WORKED),
    dict(option=1, analyze=[("wavelength", 1)], **WORKED),
    dict(option=1, analyze=dict(wavelength="1"), **WORKED),
    dict(option=1, analyze=dict(wavelength=1, feed=2), **WORKED),
    dict(option=1, analyze={1: 1}, **WORKED),
    dict(option=1, require=3, **WORKED),
    dict(option=1, without=["blocked", 3], **WORKED),
    dict(option=1, sort="Lm", best=2.0, **WORKED),
])
def test_wrong_types_raise_type_errors(kwargs):
    with pytest.raises(TypeError):
        reflsyn.solve(**kwargs)


def test_the_values_are_keyword_arguments():
    with pytest.raises(TypeError):
        reflsyn.solve(1, 100, 60, 15, -50, -100)
    with pytest.raises(TypeError):
        reflsyn.solve(1, Diameter=100)
