"""The plugin's manifest, read in one place: strict JSON, held to manifest.schema.json by
jsonschema, and the executable it names for Windows found by one rule (executable_path).

The check of what ships reports what schema_findings() finds; the bill of materials takes the
executable from executable_path(), as the check does.
"""
import functools
import json
import re
from pathlib import Path
from typing import NamedTuple

import jsonschema

SCHEMA_FILE = Path(__file__).with_name("manifest.schema.json")

KINDS = {"string": "a string", "number": "a number", "integer": "a whole number",
         "boolean": "true or false", "object": "an object", "array": "an array", "null": "null"}


def quoted(value):
    return json.dumps(value, ensure_ascii=False)


def read_json(path, name, problems):
    """A JSON file parsed strictly: UTF-8 without a byte-order mark, one object and nothing
    after it, no NaN or Infinity, no lone surrogate."""
    try:
        data = path.read_bytes()
    except OSError:
        problems.append(f"{name}: missing")
        return None
    return parse_json(data, name, problems)


def parse_json(data, name, problems):
    """read_json() of bytes already read."""
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append(f"{name}: starts with a byte-order mark; write UTF-8 without one")
        return None

    def refuse(constant):
        raise ValueError(f"{constant} is no JSON number")

    try:
        document = json.loads(data.decode("utf-8"), parse_constant=refuse)
        json.dumps(document, ensure_ascii=False).encode("utf-8")
    except ValueError as error:
        problems.append(f"{name}: not strict JSON: {error}")
        return None
    if not isinstance(document, dict):
        problems.append(f"{name}: is not a JSON object")
        return None
    return document


# --- The manifest against its schema --------------------------------------------------------

def member_path(parts):
    """A member's path as Actions[0].States[0].Image."""
    text = ""
    for part in parts:
        if isinstance(part, int):
            text += f"[{part}]"
        elif re.fullmatch(r"[A-Za-z_$][A-Za-z0-9_$]*", part):
            text += ("." if text else "") + part
        else:
            text += f"[{quoted(part)}]"
    return text or "the manifest"


class Finding(NamedTuple):
    """One rule of manifest.schema.json that one member of the manifest breaks."""
    member: tuple  # the member's path from the manifest's root: names and indexes
    rule: str  # where the rule is in the schema, as a JSON pointer to its keyword
    what: str  # what is wrong, in words


def error_lines(error):
    """(member path, what is wrong) for one error of the validator, in words that say what the
    rule is, from the schema's own "description" where it gives one."""
    where, value, schema = list(error.absolute_path), error.instance, error.schema
    keyword = error.validator
    if keyword == "required":
        return [(where + [name], "missing") for name in error.validator_value
                if name not in value]
    if keyword == "additionalProperties":
        known = schema.get("properties", {})
        return [(where + [name], "a member the format does not know")
                for name in value if name not in known]
    if keyword == "type":
        kinds = error.validator_value
        kinds = [kinds] if isinstance(kinds, str) else kinds
        return [(where, "must be " + " or ".join(KINDS[kind] for kind in kinds))]
    if keyword == "enum":
        allowed = ", ".join(quoted(each) for each in error.validator_value)
        return [(where, f"{quoted(value)} is not one of {allowed}")]
    if keyword == "const":
        return [(where, f"must be {quoted(error.validator_value)}")]
    if keyword in ("minItems", "maxItems"):
        least, most = schema.get("minItems", 0), schema.get("maxItems")
        wanted = (f"at least {least}" if most is None else
                  f"exactly {least}" if most == least else f"{least} to {most}")
        return [(where, f"has {len(value)} entries, must have {wanted}")]
    if keyword == "uniqueItems":
        twice = [each for i, each in enumerate(value) if each in value[:i]]
        return [(where, f"names {quoted(each)} twice") for each in twice]
    if keyword in ("pattern", "not") and "description" in schema:
        return [(where, f"{quoted(value)} is not {schema['description']}")]
    if keyword == "contains" and "description" in error.validator_value:
        return [(where, f"has no {error.validator_value['description']}")]
    return [(where, error.message)]


def pointers(document, at="#"):
    """Each object and array of a JSON document, by identity, with its JSON pointer."""
    found = {id(document): at}
    members = (document.items() if isinstance(document, dict) else
               enumerate(document) if isinstance(document, list) else ())
    for key, value in members:
        if isinstance(value, (dict, list)):
            step = str(key).replace("~", "~0").replace("/", "~1")
            found.update(pointers(value, f"{at}/{step}"))
    return found


def image_rule(images):
    """The "x-image" keyword: images(name, pixels, formats) gives the problems of the files of an
    image the manifest names, once its name passes the rest of its member's rules (so no name
    reaches outside the folder)."""
    def check(validator, rule, name, schema):
        others = {key: value for key, value in schema.items() if key != "x-image"}
        if isinstance(name, str) and validator.evolve(schema=others).is_valid(name):
            for problem in images(name, rule["pixels"], rule["formats"]):
                yield jsonschema.ValidationError(problem)
    return check


@functools.lru_cache(maxsize=None)
def manifest_schema():
    """The schema, the validator of its draft, once the schema itself is found sound, and the
    JSON pointer of each of its objects (a rule that a "$ref" reaches is named where it is
    written)."""
    schema = json.loads(SCHEMA_FILE.read_text(encoding="utf-8"))
    base = jsonschema.validators.validator_for(schema)
    base.check_schema(schema)
    return schema, base, pointers(schema)


def schema_findings(manifest, images=None):
    """The manifest against manifest.schema.json: a Finding for each member and rule it
    breaks, and with images (image_rule), the problems of the images it names."""
    schema, base, located = manifest_schema()
    kind = jsonschema.validators.extend(base, {"x-image": image_rule(images)}) if images else base
    errors = list(kind(schema).iter_errors(manifest))
    # A member of the wrong kind is named for that alone, as its other rules cannot apply.
    wrong_kind = {tuple(e.absolute_path) for e in errors if e.validator == "type"}
    findings, images = [], []
    for error in errors:
        if error.validator == "x-image":
            images.append(error.message)
            continue
        if error.validator != "type" and tuple(error.absolute_path) in wrong_kind:
            continue
        rule = f"{located.get(id(error.schema), '?')}/{error.validator}"
        for where, what in error_lines(error):
            findings.append(Finding(tuple(where), rule, what))
    return list(dict.fromkeys(findings)), list(dict.fromkeys(images))


def schema_problems(manifest, images=None):
    """schema_findings() as the check's lines, and the paths of the members found wrong."""
    findings, found = schema_findings(manifest, images)
    lines = [f"manifest.json: {member_path(each.member)}: {each.what}" for each in findings]
    return list(dict.fromkeys(lines)) + found, {each.member for each in findings}


def executable_path(manifest, wrong):
    """The executable the manifest names for Windows: "CodePathWin", where it is given, takes the
    place of "CodePath"; a member that is no string, is empty or breaks its rules of the schema
    (in `wrong`, the members schema_problems() found wrong) is passed over. None when neither
    names one."""
    return next((manifest[member] for member in ("CodePathWin", "CodePath")
                 if isinstance(manifest.get(member), str) and manifest[member]
                 and (member,) not in wrong), None)
