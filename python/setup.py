"""Builds and installs the Python module vizad with pip, from this checkout:

    /usr/bin/python3 -m pip install --no-build-isolation --break-system-packages ./python

(Debian's pip, setuptools and wheel; no network.) The extension is the CMake
target vizad-python of the whole project (python/CMakeLists.txt), built for
the interpreter that runs this script; the package's Python files come from
python/vizad/. VIZAD_BUILD_JOBS sets the build's parallelism (default: the
core count).
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)  # the project's top folder


def project_version():
    """The project's version, as its CMakeLists.txt states it."""
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(Vesk VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Builds the extension with the project's CMake build, not setuptools'."""

    def build_extension(self, ext):
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        jobs = os.environ.get("VIZAD_BUILD_JOBS", str(os.cpu_count() or 1))
        subprocess.run(
            ["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
             "-DVESK_TESTS=OFF", "-DVESK_PYTHON=ON",
             "-DVESK_PYTHON_EXECUTABLE=" + sys.executable],
            check=True)
        subprocess.run(["cmake", "--build", build, "--target", "vizad-python", "-j", jobs],
                       check=True)
        built = os.path.join(build, "python", "vizad", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="vizad",
    version=project_version(),
    description="The Vizad chat-pattern matcher from Python",
    packages=["vizad"],
    package_data={"vizad": ["_vizad.pyi", "py.typed"]},
    ext_modules=[Extension("vizad._vizad", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
