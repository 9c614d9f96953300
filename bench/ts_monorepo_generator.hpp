#pragma once

// Writes a synthetic TypeScript monorepo for benchmarks and end-to-end timings: a
// pnpm workspace of packages whose files import each other (relative paths, the
// "~/" alias, index directories), earlier packages of the workspace and outside
// packages, with deliberate loops between modules and between packages. A few
// files are Svelte and Vue components and TSX views. The content depends only on
// the parameters, so every run writes the same tree.

#include <cstdint>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench/cargo_workspace_generator.hpp"

namespace quillmesh::bench {

struct TsMonorepoShape {
    int packages = 50;
    int files_per_package = 200;  // spread over directories of 20
};

// Writes the monorepo below `root`. Returns the number of source files written, or
// -1 when a file could not be written.
inline int write_ts_monorepo(const std::filesystem::path& root, const TsMonorepoShape& shape) {
    using detail::Lcg;
    using detail::write_file;
    const auto package_name = [](int p) { return fmt::format("@bench/pkg-{:03}", p); };
    const int per_dir = 20;
    const int dirs = (shape.files_per_package + per_dir - 1) / per_dir;
    int files = 0;
    if (!write_file(root / "package.json", "{\n  \"name\": \"bench-monorepo\",\n  \"private\": true\n}\n") ||
        !write_file(root / "pnpm-workspace.yaml", "packages:\n  - 'packages/*'\n")) {
        return -1;
    }
    for (int p = 0; p < shape.packages; ++p) {
        Lcg rng{static_cast<std::uint64_t>(p) * 104729 + 7};
        const std::filesystem::path dir = root / "packages" / fmt::format("pkg-{:03}", p);
        // Up to three earlier packages; every tenth package also uses the next one,
        // which closes loops between packages.
        std::string deps = "\"react\": \"^18.0.0\", \"lodash-es\": \"^4.0.0\"";
        std::vector<int> uses;
        for (int k = 1; k <= 3 && p - k >= 0; ++k) uses.push_back(p - k);
        if (p % 10 == 0 && p + 1 < shape.packages) uses.push_back(p + 1);
        for (int u : uses) deps += fmt::format(", \"{}\": \"workspace:*\"", package_name(u));
        if (!write_file(
                dir / "package.json",
                fmt::format("{{\n  \"name\": \"{}\",\n  \"version\": \"1.0.0\",\n  \"dependencies\": {{{}}}\n}}\n",
                            package_name(p), deps))) {
            return -1;
        }
        std::string index = "// Entry point of the package.\n";
        for (int d = 0; d < dirs; ++d) index += fmt::format("export * from './d{:02}';\n", d);
        if (!write_file(dir / "src/index.ts", index)) return -1;
        ++files;
        for (int d = 0; d < dirs; ++d) {
            std::string barrel;
            for (int f = 0; f < per_dir && d * per_dir + f < shape.files_per_package; ++f) {
                barrel += fmt::format("export * from './m{:02}';\n", f);
            }
            if (!write_file(dir / fmt::format("src/d{:02}/index.ts", d), barrel)) return -1;
            ++files;
        }
        for (int i = 0; i + dirs + 1 < shape.files_per_package; ++i) {
            const int d = i / per_dir;
            const int f = i % per_dir;
            std::string text = fmt::format("/**\n * Module {} of package {}.\n */\n", i, p);
            // Earlier modules of the same directory and of earlier directories.
            if (f > 0) text += fmt::format("import {{ value{:02} }} from './m{:02}';\n", f - 1, f - 1);
            if (d > 0) text += fmt::format("import {{ helper }} from '../d{:02}';\n", rng.next(d));
            if (f > 1) text += fmt::format("import type {{ Shape{:02} }} from '~/d{:02}/m{:02}';\n", 0, d, 0);
            // A loop through a whole directory in every fifth package: its second
            // module imports the last one, which imports its way back down.
            if (f == 1 && d == 0 && p % 5 == 0)
                text += fmt::format("import {{ value{:02} }} from './m{:02}';\n", per_dir - 1, per_dir - 1);
            if (!uses.empty() && rng.next(3) == 0) {
                text += fmt::format("import {{ helper as remote }} from '{}';\n", package_name(uses[0]));
            }
            // Every tenth package also uses the next one back.
            if (p % 10 == 0 && p + 1 < shape.packages && rng.next(5) == 0) {
                text += fmt::format("import {{ helper as next }} from '{}';\n", package_name(p + 1));
            }
            if (rng.next(4) == 0) text += "import debounce from 'lodash-es/debounce';\n";
            if (rng.next(8) == 0) text += "const lazy = () => import('./lazy');\n";
            text += "import { useState } from 'react';\n\n";
            text += fmt::format(
                "export interface Shape{:02} {{\n  id: number;\n  name: string;\n  tags: string[];\n}}\n\n", f);
            text += fmt::format("export const value{:02}: number = {};\n\n", f, i);
            text += fmt::format(
                "export function helper{}(input: Shape{:02}[]): number {{\n"
                "  let total = 0;\n"
                "  for (const item of input) {{\n"
                "    if (item.tags.length > 2) {{\n"
                "      total += item.id * 2; // weighted\n"
                "    }} else {{\n"
                "      total += item.id;\n"
                "    }}\n"
                "  }}\n"
                "  return total;\n"
                "}}\n\n"
                "export class Store{} {{\n"
                "  private items: Map<string, Shape{:02}> = new Map();\n"
                "  add(item: Shape{:02}): void {{\n"
                "    this.items.set(item.name, item);\n"
                "  }}\n"
                "  get size(): number {{\n"
                "    return this.items.size;\n"
                "  }}\n"
                "}}\n",
                i, f, i, f, f);
            if (f == 0) text += "export const helper = (n: number): number => n + 1;\n";
            std::string name = fmt::format("src/d{:02}/m{:02}.ts", d, f);
            if (f == per_dir - 2 && d % 3 == 0) {
                name = fmt::format("src/d{:02}/m{:02}.tsx", d, f);
                text += "export const View = () => <div className=\"view\">{value00}</div>;\n";
            }
            if (f == per_dir - 3 && d % 4 == 1) {
                name = fmt::format("src/d{:02}/m{:02}.svelte", d, f);
                text = "<script lang=\"ts\">\n" + text + "</script>\n\n<div>{value00}</div>\n";
            } else if (f == per_dir - 3 && d % 4 == 2) {
                name = fmt::format("src/d{:02}/m{:02}.vue", d, f);
                text = "<template>\n  <div>{{ value00 }}</div>\n</template>\n\n<script setup lang=\"ts\">\n" + text +
                       "</script>\n";
            }
            if (!write_file(dir / name, text)) return -1;
            ++files;
        }
    }
    return files;
}

}  // namespace quillmesh::bench
