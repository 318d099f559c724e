"""The Python side of Ruvex.

The extension module `_pyruvex` raises `RuvexError` for every error that the
planner reports; the exception's text is the planner's message.
"""


class RuvexError(Exception):
    """An error reported by the Ruvex planner."""
