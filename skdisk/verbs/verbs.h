// The verbs of skdisk, one function each, grouped by family: reading (info,
// ls, cat, get), writing labels and files (put, rm, ren, attrib, label, cp), whole
// volumes (mkfs, fsck, convert), extract, and the
// catalogue (catalog, search, serve), and the floppy as a folder (mount).  Each answers the exit code.
#pragma once

#include "skdisk/cli.h"

namespace skdisk {

int run_info(Cli& cli);
int run_ls(Cli& cli);
int run_cat(Cli& cli);
int run_get(Cli& cli);

int run_put(Cli& cli);
int run_rm(Cli& cli);
int run_ren(Cli& cli);
int run_attrib(Cli& cli);
int run_label(Cli& cli);
int run_cp(Cli& cli);

int run_mkfs(Cli& cli);
int run_fsck(Cli& cli);
int run_convert(Cli& cli);

int run_extract(Cli& cli);

// Damaged and deleted files (damage_verbs.cpp).
int run_ls_deleted(Cli& cli);
int run_undelete(Cli& cli);
int run_salvage(Cli& cli);

int run_catalog(Cli& cli);
int run_search(Cli& cli);

int run_mount(Cli& cli);
int run_serve(Cli& cli);

}  // namespace skdisk
