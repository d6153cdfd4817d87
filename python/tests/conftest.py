"""What the tests of the Python module share: reflsyn-solve run as a whole process, and records compared."""
import json
import math
import os
import shutil
import subprocess

import numpy as np
import pytest

import reflsyn

# The worked design (option 1) and, for each option, the same antenna by the values that option prescribes.
WORKED = dict(Dm=100, Lm=60, Te=15, To=-50, Tp=-100)
F_WORKED, LS_WORKED = 311.9553, 159.8939
BY_OPTION = {
    1: WORKED,
    2: dict(Dm=100, F=F_WORKED, Lm=60, Te=15, Tp=-100),
    3: dict(Dm=100, F=F_WORKED, Ls=LS_WORKED, Te=15, Tp=-100),
    4: dict(Dm=100, Ls=LS_WORKED, Te=15, To=-50, Tp=-100),
    5: dict(Dm=100, Lm=60, Ls=LS_WORKED, To=-50, Tp=-100),
}
# An ellipsoidal (Gregorian) design, and values the exact engine meets with several designs.
GREGORIAN = dict(Dm=100, Lm=109.25, Te=12, To=-39, Tp=-10.5)
SEVERAL = dict(Dm=100, F=200, Ls=20, Te=25, Tp=-70)


def solve_program():
    path = os.environ.get("REFLSYN_SOLVE") or shutil.which("reflsyn-solve")
    if not path:
        pytest.skip("REFLSYN_SOLVE names no reflsyn-solve to compare with")
    return path


def run_cli(args, cwd=None):
    """reflsyn-solve with these arguments: (exit status, standard output, standard error)."""
    p = subprocess.run([solve_program(), *map(str, args)], capture_output=True, text=True, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


def value_args(values):
    """Keyword values as reflsyn-solve's options; each number as the shortest decimal of its double."""
    args = []
    for name, v in values.items():
        args += [f"--{name}", repr(float(v))]
    return args


def cli_records(option, values=None, extra=()):
    status, out, err = run_cli(["--option", option, *value_args(values or {}), *extra, "--format", "json"])
    assert status == 0, err
    return json.loads(out)


def same(a, b):
    return a == b or (isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b))


def assert_records_equal(result, records):
    """The module's rows equal reflsyn-solve's JSON records field by field: a single-precision field's decimal
    reads back to the float32 element, a double's to the float64 element, null is NaN (or None for kind),
    and the findings are the records' codes in order."""
    names = list(records[0].keys()) if records else []
    assert [k for k in result if k != "index"] == names
    rows = len(result["index"])
    assert rows == len(records)
    for name in names:
        column = result[name]
        assert len(column) == rows
        for i, record in enumerate(records):
            want, got = record[name], column[i]
            if name == "findings":
                assert got == tuple(f["code"] for f in want), (name, i)
            elif name == "kind":
                assert got == want, (name, i)
            elif column.dtype == np.int64:
                assert got == want, (name, i)
            elif want is None:
                assert not np.isfinite(got), (name, i, got)
            elif column.dtype == np.float32:
                assert got == np.float32(want), (name, i, got, want)
            else:
                assert column.dtype == np.float64
                assert got == want, (name, i, got, want)


@pytest.fixture
def cli():
    return run_cli


def pytest_report_header(config):
    return f"reflsyn {reflsyn.__version__} from {reflsyn.__file__}; reflsyn-solve: {os.environ.get('REFLSYN_SOLVE')}"
