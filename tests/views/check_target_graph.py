#!/usr/bin/python3
"""Configures the project into a scratch folder and checks its target graph:
the libraries link one another without a loop, and no library under the views
links a view target. CMake accepts both mistakes without a word, since static
libraries may link in a circle, so nothing else would notice them.
Usage: check_target_graph.py SOURCE_DIR"""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# The targets allowed to link views: the application object above them.
ABOVE_VIEWS = {"mirvel_app", "mirvel"}


def is_view(target):
    return target.endswith("_views") or "_views_resources" in target


def target_graph(source):
    with tempfile.TemporaryDirectory() as build:
        dot = Path(build) / "targets.dot"
        subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DMIRVEL_BUILD_TESTS=OFF",
                        "-DMIRVEL_BUILD_BENCHMARKS=OFF", f"--graphviz={dot}"],
                       check=True, stdout=subprocess.DEVNULL)
        names, edges = {}, []
        for line in dot.read_text().splitlines():
            if node := re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line):
                names[node[1]] = node[2]
            elif edge := re.match(r'\s*"(node\d+)" -> "(node\d+)"', line):
                edges.append((edge[1], edge[2]))
    graph = {name: set() for name in names.values()}
    for source_node, target_node in edges:
        graph[names[source_node]].add(names[target_node])
    return graph


def loops(graph):
    """The strongly connected parts with more than one target (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for linked in graph[node]:
            if linked not in index:
                visit(linked)
                low[node] = min(low[node], low[linked])
            elif linked in on_stack:
                low[node] = min(low[node], index[linked])
        if low[node] == index[node]:
            part = []
            while (member := stack.pop()) != node:
                on_stack.discard(member)
                part.append(member)
            on_stack.discard(node)
            part.append(node)
            if len(part) > 1:
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for node in graph:
        if node not in index:
            visit(node)
    return found


def views_linked_from_below(graph):
    return sorted(f"{target} -> {linked}" for target, links in graph.items()
                  if target.startswith("mirvel") and not is_view(target) and target not in ABOVE_VIEWS
                  for linked in links if is_view(linked))


def main():
    graph = target_graph(sys.argv[1])
    problems = [f"loop: {' <-> '.join(part)}" for part in loops(graph)]
    problems += [f"links a view from below: {link}" for link in views_linked_from_below(graph)]
    if not any(is_view(target) for target in graph):
        problems.append("no view targets found: the graph was not read")
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{len(graph)} targets, no loop, views linked only from above")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
