"""Sections of a Markdown page by their "## " heading: the one a script owns
is put in, replaced or kept when another script writes the rest."""

VELKARC_PEERS = "## velkarc beside the peers"


def headings(text):
    """The "## " headings of `text`, in order."""
    return [line for line in text.splitlines() if line.startswith("## ")]


def section(text, heading):
    """The lines of `text` from `heading` up to the next "## " heading (or
    the end), or None when it has none."""
    lines = text.splitlines()
    if heading not in lines:
        return None
    start = lines.index(heading)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    return lines[start:end]


def with_section(text, heading, new_lines):
    """`text` with the section under `heading` replaced by `new_lines`, or
    with them added at the end when it has none."""
    lines = text.splitlines()
    old = section(text, heading)
    if old is None:
        return "\n".join(lines + [""] + new_lines) + "\n"
    start = lines.index(heading)
    return "\n".join(lines[:start] + new_lines + lines[start + len(old):]) + "\n"
