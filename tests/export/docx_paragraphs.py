"""Prints, as JSON, each DOCX file's paragraphs as python-docx reads them.

Usage: docx_paragraphs.py FILE...
Output: {FILE: [{"text": str, "runs": [[bold, size_in_points], ...]}, ...], ...}
Runs without text are left out; bold and size are null when a run does not set them.
"""
import json
import sys

import docx


def paragraphs(path):
    result = []
    for paragraph in docx.Document(path).paragraphs:
        runs = [[run.bold, run.font.size.pt if run.font.size is not None else None]
                for run in paragraph.runs if run.text]
        result.append({"text": paragraph.text, "runs": runs})
    return result


json.dump({path: paragraphs(path) for path in sys.argv[1:]}, sys.stdout)
