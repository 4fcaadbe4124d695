"""Fixtures of the Python tests: the vesk4 program of the build, run as a user does."""

import os
import subprocess

import pytest

BIN_DIR = os.environ.get("VESK_BIN_DIR", "")


@pytest.fixture
def vesk4(tmp_path):
    """Runs vesk4 with one parameter string in tmp_path; returns the exit code."""

    def run(parameters, expect=0):
        env = dict(os.environ, LANG="C", LC_ALL="")
        done = subprocess.run([os.path.join(BIN_DIR, "vesk4"), parameters], cwd=tmp_path, env=env,
                              capture_output=True, text=True)
        if expect is not None:
            assert done.returncode == expect, done.stderr
        return done.returncode

    return run
