"""Parses SQL files with sqlglot's Oracle grammar and fails on any parse error.

Usage: parse_oracle.py [--schema SCHEMA.sql] [STATEMENT.sql ...]. The schema may hold
several statements separated by ";"; every other file must hold exactly one statement.
"""
import sys

import sqlglot
from sqlglot.errors import ErrorLevel


def main(arguments):
    schema = None
    if arguments[:1] == ["--schema"]:
        schema, arguments = arguments[1], arguments[2:]
    failures = 0
    for path in ([schema] if schema else []) + arguments:
        with open(path, encoding="utf-8") as file:
            text = file.read()
        try:
            expressions = [e for e in sqlglot.parse(text, read="oracle",
                                                    error_level=ErrorLevel.RAISE) if e]
        except sqlglot.errors.SqlglotError as error:
            print(f"{path}: {error}")
            failures += 1
            continue
        if path != schema and len(expressions) != 1:
            print(f"{path}: {len(expressions)} statements instead of one")
            failures += 1
        elif not expressions:
            print(f"{path}: no statement")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
