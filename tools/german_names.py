#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Lists C++ identifiers that look German and are not names given by the design.

Our naming rule (docs/glossary.md): the names the design gives keep their German spelling;
every name we add is English. This script finds the names that break the second half:

    tools/german_names.py --design ../shared/<design document>.md src/app src/cli fuzz bench

It reads the identifiers of the C++ files below the given folders (code only: comments,
string and character literals and #include lines are skipped), drops the given names
(every name in backticks in the design document and in the glossary's given names) and
prints each remaining identifier that has a German word part as

    file:line:identifier

once per file, at its first use. A second list names the given names used in the code that
the glossary does not explain yet, and a third the file names that are German words.

Word parts come from splitting an identifier at underscores, digits and case changes
("IGESFlaechenZaehler" -> iges, flaechen, zaehler). A part is German when it is one of the
short German words below, starts with a German stem, holds a long German stem, or spells an
umlaut as ae, oe or ue between consonants. English words that happen to begin like German ones
("neutral", "random", "type", "hello", "auspicious", "einstein") do not match: the short words
and stems that English shares are matched only as whole parts or with German endings.

Options:
  --design FILE     the design document (required): its names in backticks are given
  --glossary FILE   the glossary (default: docs/glossary.md)
  --other DIR       identifiers also used below DIR are not counted against the folders
                    scanned; they are listed with "(also in DIR)". Use it for names that
                    belong to another part of the program (--other src/core).
  --all             every use, not only the first in each file
  --summary         after the lists, the counts per scanned folder

Exit status: 0 when nothing was found, 1 when something was, 2 on a usage error.
"""

import argparse
import os
import re
import sys

CPP_SUFFIXES = ('.cpp', '.cc', '.cxx', '.c', '.h', '.hpp', '.hh', '.inl')

# The units of the design keep their German names as file names.
DESIGN_FILE_NAMES = {'haupt', 'iges', 'stl', 'floatspin', 'fortschritt', 'info', 'hinweise', 'opengl'}

# German words that count only as a whole word part: short ones, and ones whose beginning
# English words share.
WHOLE_WORDS = {
    'neu', 'neue', 'neuer', 'neues', 'neuen', 'aus', 'ein', 'eine', 'einer', 'eines', 'einen',
    'typ', 'typen', 'rand', 'lies', 'hell', 'helle', 'heller', 'hoch', 'tief', 'alte', 'mit',
    'ohne', 'und', 'oder', 'nicht', 'ist', 'hat', 'kein', 'keine', 'alle', 'jede', 'jeder',
    'nach', 'vor', 'fuer', 'von', 'bis', 'als', 'wenn', 'dann', 'sonst', 'noch', 'nur', 'oben',
    'unten', 'rechts', 'mitte', 'ort', 'lage', 'roh', 'lauf', 'soll', 'ende', 'namen', 'titel',
    'pfad', 'ziel', 'quelle', 'leer', 'voll', 'satz', 'teil', 'welche', 'welches', 'welcher',
    'gross', 'klein', 'kurz', 'stelle', 'stellen', 'mal', 'zeit', 'wahr', 'falsch', 'ja',
    'nein', 'aktuell', 'erste', 'erstes', 'erster', 'letzte', 'letztes', 'zweite', 'dritte',
    'hier', 'dort', 'wo', 'wie', 'wer', 'warum', 'weil', 'doch', 'schon', 'sehr', 'viel',
    'viele', 'wenig', 'genug', 'schlecht', 'ecke', 'ecken', 'seite', 'seiten', 'wand', 'boden',
    'deckel', 'kopf', 'fuss', 'feld', 'felder', 'liste', 'knopf', 'schalter', 'stufe', 'stufen',
    'maske', 'schritt', 'schritte', 'ergebnis', 'inhalt', 'anzahl', 'summe', 'masse', 'gesamt',
    'eintrag', 'eintraege', 'zustand', 'pruefen', 'setzen', 'holen', 'geben', 'nehmen',
    'machen', 'fertig', 'kante', 'kanten', 'ordner', 'fehler', 'warnung', 'meldung', 'hinweis',
    'vorschau', 'ansicht', 'wert', 'werte', 'fest', 'trenner', 'dialoge', 'ziffern', 'ziffer',
    'zeichen', 'zahlen', 'einheit', 'einheiten', 'erst', 'zuerst', 'zuletzt', 'richtung',
    'winkel', 'bereich', 'rahmen', 'groesse', 'laenge', 'oeffnen', 'speichern', 'schliessen',
    'lesen', 'laden', 'schreiben', 'zeigen', 'zeichnen', 'loeschen', 'pruefe', 'lade', 'lese',
    'schreibe', 'zeige', 'zeichne', 'setze', 'hole', 'gib', 'nimm', 'mach', 'suche', 'suchen',
    'finde', 'finden', 'baue', 'bauen', 'rechne', 'rechnen', 'runde', 'runden', 'vergleich',
    'vergleichen', 'tausch', 'tauschen', 'dreh', 'drehen', 'lupe', 'dunkel', 'auf', 'ganz',
    'rolle', 'fett', 'schrift', 'warten', 'sperre', 'erg', 'klick', 'zelle', 'licht', 'gesehen',
    'einst', 'gleich', 'akku', 'arten', 'saat', 'saaten', 'skala', 'basis', 'puffer', 'spitze',
    'profil', 'malen', 'sichtbar', 'masken',
}

# German stems no English word begins with: German when a part starts with them.
PREFIX_STEMS = (
    'bild', 'grau', 'wert', 'datei', 'farb', 'breit', 'hoeh', 'tief', 'zahl', 'schreib', 'sammel',
    'oeffn', 'speich', 'ausricht', 'fenster', 'flaech', 'zaehl', 'dicht', 'zeig', 'lade', 'lese',
    'schliess', 'abbrech', 'fortschritt', 'groess', 'spalte', 'zeile', 'punkt', 'linie', 'kante',
    'weiss', 'schwarz', 'dunkel', 'helligkeit', 'einles', 'einstell', 'eingab', 'einfueg', 'auslese',
    'auslies', 'ausgab', 'ausgeb', 'auswahl', 'auswaehl', 'ausschnitt', 'neuzeichn', 'neuberechn',
    'vorschau', 'ansicht', 'hinweis', 'verhaelt', 'aufloes', 'abweich', 'gesamt',
    'anzahl', 'eintrag', 'ergebnis', 'zustand', 'pruef', 'loesch', 'zeichn', 'berechn', 'rechn',
    'merk', 'schritt', 'stuf', 'ecke', 'seite', 'knopf', 'schalt', 'fehler', 'meldung', 'warnung',
    'ordner', 'pfad', 'titel', 'trenn', 'tausend', 'dezimal', 'ziffer', 'zeichen', 'vergleich',
    'unlesbar', 'lesbar', 'welch', 'erst', 'letzt', 'zweit', 'dritt', 'aktuell', 'richtung',
    'winkel', 'bereich', 'rahmen', 'laeng', 'oeffne', 'speicher', 'schreibe', 'waehl', 'fuell',
    'muell', 'dreieck', 'viereck', 'umriss', 'gitter', 'flaeche', 'hoehe', 'tiefe', 'breite',
    'vorlage', 'ausgang', 'eingang', 'ueber', 'unter', 'zurueck', 'weiter', 'naechst', 'vorig',
    'sichtbar', 'durchgang', 'kompress', 'komponent', 'neustart', 'puffer',
    'gesehen', 'schrift', 'licht', 'zelle', 'klick', 'akku', 'warte', 'sperr', 'spitz',
    'transparenz', 'perspektiv', 'erhaben', 'optimier', 'beenden', 'hilfe', 'blinken', 'teiler',
    'nachkomma', 'gerendert', 'verteil', 'wuerfel', 'quader',
)

# Long German stems that do not occur inside English words: German wherever they stand in a
# part ("randbreite", "anzahlpixel").
INNER_STEMS = (
    'bild', 'grau', 'datei', 'farb', 'breite', 'hoehe', 'tiefe', 'zahl', 'zaehl', 'schreib',
    'sammel', 'oeffn', 'speich', 'ausricht', 'fenster', 'flaech', 'fortschritt', 'groesse',
    'spalte', 'zeile', 'punkt', 'linie', 'kante', 'weiss', 'schwarz', 'dunkel', 'schliess',
    'abbrech', 'hinweis', 'verhaelt', 'aufloes', 'abweich', 'ergebnis', 'zustand', 'eintrag',
)

# Prefix stems that English words also begin with; the English words are left alone.
ENGLISH_EXCEPTIONS = {
    'merk': ('merkle',),
    'stuf': ('stuff',),
    'erst': ('erstwhile',),
}

# English words with "ae", "oe" or "ue" between consonants or at their start.
ENGLISH_UMLAUT_LOOKALIKES = {
    'does', 'doesn', 'goes', 'noexcept', 'coefficient', 'coefficients', 'coerce', 'coerced',
    'poem', 'poet', 'poetry', 'phoenix', 'aerial', 'aero', 'aesthetic', 'michael', 'israel',
    'fluent', 'fluently', 'affluent', 'influence', 'influenced', 'congruent', 'cruel', 'fuel',
    'duel', 'gruel', 'bluetooth', 'truetype', 'truest', 'suede', 'oem', 'joel', 'boeing',
    'maelstrom', 'caesar',
}

UMLAUT = re.compile(r'(?:^|[bcdfhjklmnprstvwxz])(ae|oe|ue)(?=[bcdfghjklmnprstvwxz])')
UMLAUT_AT_START = re.compile(r'^(ae|oe|ue)[a-z]')
ENGLISH_UMLAUT_ENDINGS = re.compile(r'(ues|ued|uer|uel|oes|aes)$')

CPP_KEYWORDS = {
    'alignas', 'alignof', 'and', 'and_eq', 'asm', 'auto', 'bitand', 'bitor', 'bool', 'break',
    'case', 'catch', 'char', 'char8_t', 'char16_t', 'char32_t', 'class', 'compl', 'concept',
    'const', 'consteval', 'constexpr', 'constinit', 'const_cast', 'continue', 'co_await',
    'co_return', 'co_yield', 'decltype', 'default', 'delete', 'do', 'double', 'dynamic_cast',
    'else', 'enum', 'explicit', 'export', 'extern', 'false', 'float', 'for', 'friend', 'goto',
    'if', 'inline', 'int', 'long', 'mutable', 'namespace', 'new', 'noexcept', 'not', 'not_eq',
    'nullptr', 'operator', 'or', 'or_eq', 'private', 'protected', 'public', 'register',
    'reinterpret_cast', 'requires', 'return', 'short', 'signed', 'sizeof', 'static',
    'static_assert', 'static_cast', 'struct', 'switch', 'template', 'this', 'thread_local',
    'throw', 'true', 'try', 'typedef', 'typeid', 'typename', 'union', 'unsigned', 'using',
    'virtual', 'void', 'volatile', 'wchar_t', 'while', 'xor', 'xor_eq', 'override', 'final',
}

IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')
# Word parts: an acronym (before a capitalised word or at the end), a capitalised or lower
# case word, or a number.
PART = re.compile(r'[A-Z]+(?=[A-Z][a-z]|[0-9_]|$)|[A-Z]?[a-z]+|[A-Z]+|[0-9]+')


def word_parts(identifier):
    return [p.lower() for p in PART.findall(identifier)]


def german_part(part):
    """The reason a lower-case word part is German, or None."""
    if len(part) < 2 or part.isdigit():
        return None
    if part in WHOLE_WORDS:
        return part
    for stem in PREFIX_STEMS:
        if part.startswith(stem) and not part.startswith(ENGLISH_EXCEPTIONS.get(stem, ())):
            return stem
    for stem in INNER_STEMS:
        if stem in part:
            return stem
    if part not in ENGLISH_UMLAUT_LOOKALIKES and not ENGLISH_UMLAUT_ENDINGS.search(part):
        if UMLAUT.search(part) or UMLAUT_AT_START.search(part):
            return 'umlaut'
    return None


def is_german(identifier):
    return any(german_part(p) for p in word_parts(identifier))


def code_only(text):
    """The text with comments, string and character literals, #include lines and numbers
    blanked out; line breaks stay, so line numbers still hold."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start:
            m = re.match(r'[ \t]*#[ \t]*include\b[^\n]*', text[i:])
            if m:
                out.append(' ' * len(m.group(0)))
                i += len(m.group(0))
                continue
        line_start = c == '\n'
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == '"' or c == "'":
            # A raw string: R"delim( ... )delim", possibly with an encoding prefix before R.
            if c == '"' and i > 0 and text[i - 1] == 'R':
                m = re.match(r'"([^ ()\\\t\n]{0,16})\(', text[i:])
                if m:
                    end = text.find(')' + m.group(1) + '"', i)
                    j = n if end < 0 else end + len(m.group(1)) + 2
                    out.append(re.sub(r'[^\n]', ' ', text[i:j]))
                    i = j
                    continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c.isdigit() or (c == '.' and i + 1 < n and text[i + 1].isdigit()):
            # A number with its suffix and digit separators (0x1Fu, 1e-5f, 1'000).
            m = re.match(r"\.?[0-9](?:[eEpP][+-]|[0-9A-Za-z_.']|)*", text[i:])
            out.append(' ' * len(m.group(0)))
            i += len(m.group(0))
        elif c.isalpha() or c == '_':
            m = IDENT.match(text, i)
            out.append(m.group(0))
            i = m.end()
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def identifiers(path):
    """(line, identifier) for every identifier in the code of the file."""
    with open(path, encoding='utf-8', errors='replace') as f:
        code = code_only(f.read())
    for number, line in enumerate(code.split('\n'), 1):
        for m in IDENT.finditer(line):
            yield number, m.group(0)


def backticked_names(path, skip_heading=None):
    """Every identifier inside backticks; "A::B" and "A.B" give both names. Lines under a
    heading that matches skip_heading are left out."""
    names = set()
    skipping = False
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('#'):
                skipping = bool(skip_heading and skip_heading.search(line))
                continue
            if skipping:
                continue
            for quoted in re.findall(r'`([^`]+)`', line):
                # Strings in double quotes inside the backticks are captions, not names.
                quoted = re.sub(r'"[^"]*"', ' ', quoted)
                names.update(IDENT.findall(re.sub(r'\b[0-9][0-9A-Za-z_.]*', ' ', quoted)))
    return names


def cpp_files(folder):
    if os.path.isfile(folder):
        yield folder
        return
    for root, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not d.startswith('.') and d != 'node_modules')
        for name in sorted(files):
            if name.endswith(CPP_SUFFIXES):
                yield os.path.join(root, name)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('folders', nargs='+')
    parser.add_argument('--design', required=True)
    parser.add_argument('--glossary', default=os.path.join(repo, 'docs', 'glossary.md'))
    parser.add_argument('--other', action='append', default=[])
    parser.add_argument('--all', action='store_true')
    parser.add_argument('--summary', action='store_true')
    args = parser.parse_args()

    for path in (args.design, args.glossary):
        if not os.path.isfile(path):
            print(f'german_names.py: cannot read {path}', file=sys.stderr)
            return 2
    # The glossary's section on the rule quotes examples (good and bad ones) and the file
    # names of the design's units, and its section on names we added explains ours: neither
    # gives names.
    not_given = re.compile(r'\b(rule|ours|we added|our names)\b', re.IGNORECASE)
    design_names = backticked_names(args.design)
    glossary_names = backticked_names(args.glossary, skip_heading=not_given)
    given = design_names | glossary_names

    other_names = {}
    for folder in args.other:
        for path in cpp_files(folder):
            for _, name in identifiers(path):
                other_names.setdefault(name, folder)

    hits = []            # (folder, path, line, name, note)
    missing = []         # given names used here that the glossary does not explain
    seen_missing = set()
    german_files = []
    for folder in args.folders:
        if not os.path.exists(folder):
            print(f'german_names.py: no such folder {folder}', file=sys.stderr)
            return 2
        for path in cpp_files(folder):
            stem = os.path.splitext(os.path.basename(path))[0]
            if stem not in DESIGN_FILE_NAMES and is_german(stem):
                german_files.append((path, stem))
            seen = set()
            for line, name in identifiers(path):
                if name in CPP_KEYWORDS or not is_german(name):
                    continue
                if name in given:
                    if name in design_names and name not in glossary_names and name not in seen_missing:
                        seen_missing.add(name)
                        missing.append((path, line, name))
                    continue
                if name in seen and not args.all:
                    continue
                seen.add(name)
                note = f' (also in {other_names[name]})' if name in other_names else ''
                hits.append((folder, path, line, name, note))

    for _, path, line, name, note in hits:
        print(f'{path}:{line}:{name}{note}')
    if missing:
        print('\n# Given names used in the code that docs/glossary.md does not list yet')
        for path, line, name in missing:
            print(f'{path}:{line}:{name}')
    if german_files:
        print('\n# File names that are German words')
        for path, stem in german_files:
            print(f'{path}:0:{stem}')

    if args.summary:
        print('\n# Counts: distinct names (uses counted once per file); names also used in '
              'another part of the program are counted apart')
        for folder in args.folders:
            own = {h[3] for h in hits if h[0] == folder and not h[4]}
            shared = {h[3] for h in hits if h[0] == folder and h[4]}
            pairs = sum(1 for h in hits if h[0] == folder and not h[4])
            print(f'{folder}: {len(own)} names ({pairs} file:name pairs), '
                  f'{len(shared)} more also used elsewhere')
        print(f'given names missing from the glossary: {len(missing)}')
        print(f'German file names: {len(german_files)}')
    return 1 if hits or missing or german_files else 0


if __name__ == '__main__':
    sys.exit(main())
