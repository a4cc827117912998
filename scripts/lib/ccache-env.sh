# Sourced by the build scripts. The compiler cache is shared by every checkout on a machine: paths are taken
# relative to the checkout and the build folder's own path is left out, so a fresh clone in another folder, or a
# second build folder with the same options, reuses what was compiled before.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# The precompiled headers need the first two; the last two let files just checked out hit.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
