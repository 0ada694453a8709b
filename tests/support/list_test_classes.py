"""Prints the test classes of a unittest module, one per line: the module-level classes that define
a test method of their own. The build registers each as a test of its own, so they run side by side."""

import ast
import sys

with open(sys.argv[1]) as f:
    tree = ast.parse(f.read(), sys.argv[1])
for node in tree.body:
    if isinstance(node, ast.ClassDef) and any(
        isinstance(item, ast.FunctionDef) and item.name.startswith("test_") for item in node.body
    ):
        print(node.name)
