"""The CDN folder's layout as the launcher reads it, shared by the packer
(tqpack.py) and the check of several hosts (mirrors.py). Imports run one way:
tqpack.py imports mirrors.py and this module, mirrors.py this module alone."""

# The one package file in each remote folder (resN/) that the list names.
PACKAGE_NAME = "tq_game.tqpkg"
