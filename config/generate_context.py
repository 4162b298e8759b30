#!/usr/bin/env python3
"""Turns the configuration files into the C++ source of the compiled-in application context.

Reads the identity and settings (app.json), the capability (capability.json) and the
permission manifests (manifests/*.json); resolves the capability into the allowed-command
map; takes the default window icon from the 16-pixel image of icon.ico; embeds the
Brotli-compressed front-end files. Writes one C++ file defining make_asset_table() and
build_app_context(). Standard library only. Any inconsistency in the configuration stops
the build with a message, so a broken manifest never reaches the program.
"""

import argparse
import json
import struct
import sys

APP_MANIFEST = "__app-acl__"
DEFAULT_GROUP = "default"


class ConfigError(Exception):
    pass


def permission_identifier(kind, command):
    return kind + "-" + command.replace("_", "-")


def command_key(manifest, command):
    # The application's own commands go by their own names; a framework command group's by
    # "plugin:" + group + "|" + command, the group being the manifest name without "core:".
    if manifest == APP_MANIFEST:
        return command
    group = manifest[len("core:") :] if manifest.startswith("core:") else manifest
    return "plugin:" + group + "|" + command


def load_manifests(paths):
    manifests = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        name = data["name"]
        if name in manifests:
            raise ConfigError(f"manifest {name} is defined twice")
        permissions = {}
        for p in data.get("permissions", []):
            ident = p["identifier"]
            if ident in permissions:
                raise ConfigError(f"{name}: permission {ident} is defined twice")
            allow = list(p.get("commands", {}).get("allow", []))
            deny = list(p.get("commands", {}).get("deny", []))
            # Every permission of ours allows or denies exactly one command and is named
            # after it, so an identifier always says what it grants.
            if len(allow) + len(deny) != 1:
                raise ConfigError(f"{name}: {ident} must allow or deny exactly one command")
            kind, command = ("allow", allow[0]) if allow else ("deny", deny[0])
            if ident != permission_identifier(kind, command):
                raise ConfigError(
                    f"{name}: {ident} should be named {permission_identifier(kind, command)}"
                )
            permissions[ident] = {
                "identifier": ident,
                "description": p.get("description"),
                "allow": allow,
                "deny": deny,
            }
        groups = {}
        for g in data.get("groups", []):
            groups[g["identifier"]] = g
        default = data.get("default")
        manifests[name] = {"default": default, "permissions": permissions, "groups": groups}
    for name, m in manifests.items():
        for group in ([m["default"]] if m["default"] else []) + list(m["groups"].values()):
            for member in group["permissions"]:
                resolve_reference(manifests, name, member)
    return manifests


def resolve_reference(manifests, manifest, member):
    """A group member is local to its manifest or "manifest:identifier" (split at the last
    colon, since manifest names hold colons themselves). Returns (manifest, identifier)."""
    if ":" in member:
        manifest, member = member.rsplit(":", 1)
    if manifest not in manifests:
        raise ConfigError(f"unknown manifest {manifest} in {member}")
    m = manifests[manifest]
    if member == DEFAULT_GROUP and m["default"] is not None:
        return manifest, member
    if member not in m["permissions"] and member not in m["groups"]:
        raise ConfigError(f"{manifest} has no permission or group {member}")
    return manifest, member


def collect_permissions(manifests, manifest, identifier, seen, out):
    """Appends (manifest, permission) in capability order, expanding groups depth first."""
    if (manifest, identifier) in seen:
        return
    seen.add((manifest, identifier))
    m = manifests[manifest]
    if identifier in m["permissions"]:
        out.append((manifest, m["permissions"][identifier]))
        return
    group = m["default"] if identifier == DEFAULT_GROUP else m["groups"][identifier]
    for member in group["permissions"]:
        sub_manifest, sub_id = resolve_reference(manifests, manifest, member)
        collect_permissions(manifests, sub_manifest, sub_id, seen, out)


def resolve_capability(capability, manifests, hosts):
    remote = [url.format(**hosts) for url in capability.get("remote", {}).get("urls", [])]
    grants = []
    if capability.get("local", False):
        grants.append({"remote": None})
    grants += [{"remote": url} for url in remote]
    for grant in grants:
        grant["windows"] = list(capability.get("windows", []))
        grant["webviews"] = list(capability.get("webviews", []))
    if not grants or not (capability.get("windows") or capability.get("webviews")):
        raise ConfigError("the capability grants nothing: it names no page or no window")

    permissions = []
    seen = set()
    for entry in capability["permissions"]:
        manifest, identifier = resolve_reference(manifests, APP_MANIFEST, entry)
        collect_permissions(manifests, manifest, identifier, seen, permissions)

    allowed, denied = {}, {}
    for manifest, p in permissions:
        for command in p["allow"]:
            allowed.setdefault(command_key(manifest, command), grants)
        for command in p["deny"]:
            denied.setdefault(command_key(manifest, command), grants)
    return dict(sorted(allowed.items())), dict(sorted(denied.items())), remote


def read_ico_image(path, size):
    """The size x size 32-bit bitmap of an .ico file as RGBA rows top-down."""
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ConfigError(f"{path} is not an icon file")
    for i in range(count):
        width, height, _, _, _, bits, length, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * i
        )
        if (width or 256) != size or (height or 256) != size:
            continue
        image = data[offset : offset + length]
        if image.startswith(b"\x89PNG"):
            raise ConfigError(f"{path}: the {size}-pixel image is a PNG, expected a bitmap")
        header_size, w, h, _, bpp, compression = struct.unpack_from("<IiiHHI", image, 0)
        if w != size or h != 2 * size or bpp != 32 or compression != 0:
            raise ConfigError(f"{path}: the {size}-pixel image is not a 32-bit bitmap")
        pixels = image[header_size : header_size + 4 * size * size]
        rgba = bytearray()
        for row in reversed(range(size)):  # stored bottom row first
            for x in range(size):
                b, g, r, a = pixels[4 * (row * size + x) : 4 * (row * size + x) + 4]
                rgba += bytes((r, g, b, a))
        return bytes(rgba)
    raise ConfigError(f"{path} has no {size}-pixel image")


def cpp_string(text):
    out = '"'
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\':
            out += "\\" + c
        elif 0x20 <= byte < 0x7F:
            out += c
        else:
            # Octal escapes cannot swallow the characters that follow, unlike \x.
            out += "\\%03o" % byte
    return out + '"'


def cpp_optional(text):
    return "std::nullopt" if text is None else f"std::string({cpp_string(text)})"


def cpp_bytes(data, indent="    "):
    lines = []
    for i in range(0, len(data), 16):
        lines.append(indent + ", ".join("0x%02x" % b for b in data[i : i + 16]) + ",")
    return "\n".join(lines)


def cpp_list(items):
    return "{" + ", ".join(cpp_string(i) for i in items) + "}"


def generate(args):
    with open(args.app, encoding="utf-8") as f:
        app = json.load(f)
    with open(args.capability, encoding="utf-8") as f:
        capability = json.load(f)
    manifests = load_manifests(args.manifest)
    if APP_MANIFEST not in manifests:
        raise ConfigError(f"the application manifest {APP_MANIFEST} is missing")
    hosts = {"web_domain": args.web_domain, "web_host": args.web_host, "extra_host": args.extra_host}
    allowed, denied, _ = resolve_capability(capability, manifests, hosts)
    icon = read_ico_image(args.icon, 16)
    assets = []
    for entry in args.asset:
        path, _, file = entry.partition("=")
        with open(file, "rb") as f:
            assets.append((path, f.read()))
    assets.sort()

    out = []
    emit = out.append
    emit("// Generated by config/generate_context.py from the files in config/. Do not edit.")
    emit('#include "config/app_context.h"')
    emit("")
    emit("#include <cstdio>")
    emit("#include <cstdlib>")
    emit("#include <initializer_list>")
    emit("")
    emit('#include "framework/page_api.h"')
    emit("")
    emit("namespace {")
    emit("")
    emit("using namespace std::string_view_literals;")
    emit("")
    for i, (path, data) in enumerate(assets):
        emit(f"// {path}, Brotli-compressed")
        emit(f"constexpr std::uint8_t kAsset{i}[] = {{")
        emit(cpp_bytes(data))
        emit("};")
    emit("constexpr framework::StoredAsset kAssets[] = {")
    for i, (path, _) in enumerate(assets):
        emit(f"    {{{cpp_string(path)}sv, kAsset{i}}},")
    emit("};")
    emit("")
    emit("// The 16-pixel image of desktop-icons/icon.ico, top row first, RGBA.")
    emit("constexpr std::uint8_t kDefaultWindowIcon[] = {")
    emit(cpp_bytes(icon))
    emit("};")
    emit("")

    # Keys with the same grants share one table of grant sources; the authority still
    # compiles a copy of every pattern for every grant.
    tables = {}

    def grant_table(grants):
        ident = json.dumps(grants, sort_keys=True)
        if ident not in tables:
            n = len(tables)
            tables[ident] = f"kGrants{n}"
            emit(f"constexpr std::string_view kWindows{n}[] = {cpp_list(grants[0]['windows'])};")
            emit(f"constexpr framework::GrantSource kGrants{n}[] = {{")
            for g in grants:
                if g["windows"] != grants[0]["windows"] or g["webviews"]:
                    raise ConfigError("grants of one capability share their labels")
                remote = "std::nullopt" if g["remote"] is None else cpp_string(g["remote"]) + "sv"
                emit(f"    {{{remote}, kWindows{n}, {{}}, std::nullopt}},")
            emit("};")
        return tables[ident]

    def command_table(name, commands):
        rows = [(key, grant_table(grants)) for key, grants in commands.items()]
        if not rows:
            emit(f"constexpr std::span<const framework::CommandSource> {name};")
            return
        emit(f"constexpr framework::CommandSource {name}[] = {{")
        for key, table in rows:
            emit(f"    {{{cpp_string(key)}sv, {table}}},")
        emit("};")

    command_table("kAllowed", allowed)
    command_table("kDenied", denied)
    emit("")
    emit("[[noreturn]] void fatal(const std::string& message) {")
    emit('  std::fputs(("application context: " + message + "\\n").c_str(), stderr);')
    emit("  std::abort();")
    emit("}")
    emit("")
    emit("void add_permission(framework::PermissionManifest& manifest, std::string identifier,")
    emit("                    std::initializer_list<std::string> allow,")
    emit("                    std::initializer_list<std::string> deny) {")
    emit("  framework::Permission permission;")
    emit("  permission.identifier = identifier;")
    emit("  permission.allowed_commands = allow;")
    emit("  permission.denied_commands = deny;")
    emit("  manifest.permissions.emplace(std::move(identifier), std::move(permission));")
    emit("}")
    emit("")
    emit("framework::PermissionGroup group(std::string identifier,")
    emit("                                 std::initializer_list<std::string> members) {")
    emit("  return framework::PermissionGroup{std::move(identifier), \"\", members, std::nullopt};")
    emit("}")
    emit("")
    emit("framework::Manifests make_manifests() {")
    emit("  framework::Manifests manifests;")
    for name in sorted(manifests):
        m = manifests[name]
        emit("  {")
        emit(f"    framework::PermissionManifest& m = manifests[{cpp_string(name)}];")
        if m["default"] is not None:
            members = m["default"]["permissions"]
            emit(f"    m.default_group = group({cpp_string(DEFAULT_GROUP)}, {cpp_list(members)});")
        for p in m["permissions"].values():
            if p["description"] is not None:
                raise ConfigError(f"{name}: {p['identifier']}: descriptions are not carried")
            emit(
                f"    add_permission(m, {cpp_string(p['identifier'])}, "
                f"{cpp_list(p['allow'])}, {cpp_list(p['deny'])});"
            )
        for g in m["groups"].values():
            emit(
                f"    m.named_groups.emplace({cpp_string(g['identifier'])}, "
                f"group({cpp_string(g['identifier'])}, {cpp_list(g['permissions'])}));"
            )
        emit("  }")
    emit("  return manifests;")
    emit("}")
    emit("")
    emit("framework::AppSettings make_settings() {")
    emit("  framework::AppSettings s;")
    emit(f"  s.identifier = {cpp_string(app['identifier'])};")
    emit(f"  s.product_name = {cpp_optional(app.get('productName'))};")
    emit(f"  s.version = {cpp_string(app['version'])};")
    emit(f"  s.main_binary_name = {cpp_optional(app.get('mainBinaryName'))};")
    emit(f"  s.publisher = {cpp_optional(app.get('publisher'))};")
    emit(f"  s.frontend_dist = {cpp_string(app['frontendDist'])};")
    emit(f"  s.bundle_icons = {cpp_list(app['bundleIcons'])};")
    emit(f"  s.with_global_api = {'true' if app['withGlobalApi'] else 'false'};")
    emit(f"  s.freeze_prototype = {'true' if app['freezePrototype'] else 'false'};")
    emit(f"  s.csp = {cpp_optional(app.get('csp'))};")
    emit(f"  s.dev_csp = {cpp_optional(app.get('devCsp'))};")
    emit(f"  s.capabilities = {cpp_list(app['capabilities'])};")
    emit(f"  s.tray_icon = {cpp_optional(app.get('trayIcon'))};")
    for name, value in sorted(app.get("plugins", {}).items()):
        emit(f"  s.plugins.emplace({cpp_string(name)}, {cpp_string(json.dumps(value))});")
    if app.get("windows"):
        raise ConfigError("window definitions are not supported: the setup step creates windows")
    emit("  return s;")
    emit("}")
    emit("")
    emit("}  // namespace")
    emit("")
    emit("framework::AssetTable make_asset_table() { return framework::AssetTable(kAssets); }")
    emit("")
    emit("framework::AppContext build_app_context(framework::AssetTable assets) {")
    emit("  framework::AppContext context;")
    emit("  context.settings = make_settings();")
    emit("  context.assets = std::move(assets);")
    emit("  context.default_window_icon = framework::IconImage{kDefaultWindowIcon, 16, 16};")
    emit("  auto version = framework::parse_semver(context.settings.version);")
    emit('  if (!version) fatal("version " + context.settings.version + ": " + version.error().message);')
    emit("  context.package = framework::PackageDetails{")
    emit("      context.settings.product_name.value_or(std::string()),")
    emit("      std::move(*version),")
    package = app["package"]
    emit(f"      {cpp_string(package['authors'])}sv,")
    emit(f"      {cpp_string(package['description'])}sv,")
    emit(f"      {cpp_string(package['codeName'])}sv,")
    emit("  };")
    emit(
        "  auto authority = framework::CommandAuthority::build(true, kAllowed, kDenied, "
        "make_manifests());"
    )
    emit("  if (!authority) fatal(authority.error().message);")
    emit("  context.authority = std::move(*authority);")
    if app["withGlobalApi"]:
        emit("  context.page_api_scripts.emplace_back(framework::page_api_script());")
    emit("  return context;")
    emit("}")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--capability", required=True)
    parser.add_argument("--manifest", action="append", default=[], required=True)
    parser.add_argument("--icon", required=True, help="the .ico whose 16-pixel image is used")
    parser.add_argument("--asset", action="append", default=[], help="PATH=BROTLI_FILE")
    parser.add_argument("--web-domain", required=True)
    parser.add_argument("--web-host", required=True)
    parser.add_argument("--extra-host", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    try:
        source = generate(args)
    except KeyError as e:
        print(f"generate_context: a configuration file lacks the field {e}", file=sys.stderr)
        return 1
    except (ConfigError, OSError, ValueError) as e:
        print(f"generate_context: {e}", file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
