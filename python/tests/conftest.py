"""Shared set-up of the vizad module's tests: the vizad-match program of the
same build (VIZAD_MATCH) and the project's reference model and random case
generator (tests/model), which the tests compare the module with."""

import os
import sys

import pytest

SOURCE = os.environ.get("VESK_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "model"))


@pytest.fixture(scope="session")
def vizad_match():
    path = os.environ.get("VIZAD_MATCH")
    if not path:
        pytest.fail("VIZAD_MATCH must name the vizad-match program of the same build")
    return path


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE
