# Types of the extension module vizad._vizad (re-exported by vizad).
from typing import Callable, Iterable, Iterator, List, Literal, Optional, Tuple, Union

Text = Union[str, bytes]
Captures = List[Tuple[Text, Text]]
Callback = Callable[[int, int, Captures], object]

class Scan(Iterator[Tuple[int, int, Captures]]):
    def __iter__(self) -> "Scan": ...
    def __next__(self) -> Tuple[int, int, Captures]: ...

class Matcher:
    def __init__(self, delimiter: Text = "#") -> None: ...
    def add(self, pattern: Text, callback: Optional[Callback] = None, user: int = 0) -> int: ...
    def feed(self, line: Text) -> List[Tuple[int, Captures]]: ...
    def scan(self, lines: Iterable[Text]) -> Scan: ...
    def clear(self) -> None: ...
    @property
    def patterns(self) -> List[Tuple[int, Text, int]]: ...
    @property
    def delimiter(self) -> bytes: ...
    def explain(
        self,
        line: Text,
        pattern_id: Optional[int] = None,
        *,
        line_number: int = 1,
        form: Literal["patterns", "walk", "json"] = "patterns",
    ) -> str: ...

def check(
    patterns: Union[Text, Iterable[Text]],
    *,
    delimiter: Text = "#",
    comments: bool = False,
    file: str = "<patterns>",
) -> List[str]: ...
