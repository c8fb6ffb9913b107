#!/usr/bin/env bash
# The documentation the packages install, followed as a reader's Markdown
# viewer follows it: each package unpacked alone, every link of every page
# under /usr/share/doc/zorivel* must reach a file (and the heading its anchor
# names) inside that package; a link into the other package is an absolute
# /usr/share/doc path, reached with both unpacked. The source's developer
# pages stay out, every other page of README.md and docs/ is in, and no page
# is installed twice.
#
#   doc_links.sh SOURCE_DIR WORK_DIR DEB...
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
source_dir=$1
work=$2
shift 2
(($# > 0)) || fail "no package given"

rm -rf "$work"
mkdir -p "$work/both"
roots=()
for deb in "$@"; do
    package=$(dpkg-deb -f "$deb" Package)
    mkdir -p "$work/alone/$package"
    dpkg-deb -x "$deb" "$work/alone/$package"
    dpkg-deb -x "$deb" "$work/both"
    [[ -d "$work/alone/$package/usr/share/doc/$package" ]] || fail "$package installs no /usr/share/doc/$package"
    roots+=("$work/alone/$package")
done

# The source's own pages for its developers: the tests, the benchmarks and
# their figures, the notes on the source tree, the screenshot script.
developer_pages=(docs/testing.md docs/performance.md docs/benchmark-results.md docs/take-screenshot.sh
    server/README.md server/collections/README.md bench/README.md fuzz/README.md)
for page in "${developer_pages[@]}"; do
    [[ -f "$source_dir/$page" ]] || fail "the source has no $page any more; update this list"
done

perl -e '
use strict;
use warnings;
use File::Basename qw(basename dirname);
use File::Find qw(find);
use Digest::MD5;

my ($both, $source_dir, $developer_pages, @roots) = @ARGV;
my @faults;

# A page known by its headings, which the rewriting of links leaves alone.
sub headings {
    my ($file) = @_;
    open my $in, "<", $file or die "$file: $!\n";
    my $fenced = 0;
    my @headings;
    while (my $line = <$in>) {
        if ($line =~ /^\s*(?:```|~~~)/) { $fenced = !$fenced; next }
        push @headings, $line if !$fenced && $line =~ /^#{1,6}\s/;
    }
    return join "", @headings;
}

# Headings as GitHub makes anchors of them: lower case, punctuation dropped,
# spaces as hyphens, a number after a repeated one.
my %anchors;
sub anchors_of {
    my ($file) = @_;
    return $anchors{$file} if $anchors{$file};
    my (%seen, %set);
    my $fenced = 0;
    open my $in, "<:encoding(UTF-8)", $file or die "$file: $!\n";
    while (my $line = <$in>) {
        if ($line =~ /^\s*(?:```|~~~)/) { $fenced = !$fenced; next }
        next if $fenced || $line !~ /^#{1,6}\s+(.*?)\s*#*\s*$/;
        my $slug = lc $1;
        $slug =~ s/\[([^\]]*)\]\([^)]*\)/$1/g;
        $slug =~ s/[^\w\- ]//g;
        $slug =~ s/ /-/g;
        my $n = $seen{$slug}++;
        $set{$n ? "$slug-$n" : $slug} = 1;
    }
    return $anchors{$file} = \%set;
}

sub check_anchor {
    my ($page, $target, $file, $anchor) = @_;
    return unless defined $anchor && length $anchor && $file =~ /\.md$/;
    push @faults, "$page: $target: no heading \"#$anchor\" in $file"
        unless anchors_of($file)->{$anchor};
}

sub check_page {
    my ($root, $doc_dir, $page) = @_;
    my $shown = substr($page, length $root);
    open my $in, "<:encoding(UTF-8)", $page or die "$page: $!\n";
    my $fenced = 0;
    my $count = 0;
    while (my $line = <$in>) {
        if ($line =~ /^\s*(?:```|~~~)/) { $fenced = !$fenced; next }
        next if $fenced;
        $line =~ s/``.*?``|`[^`]*`/CODE/g;    # code spans are shown as written
        while ($line =~ /!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(([^()\s]+)\)/g) {
            my $target = $1;
            $count++;
            next if $target =~ m{^[A-Za-z][A-Za-z0-9+.-]*:};
            my ($path, $anchor) = $target =~ /^([^#]*)(?:#(.*))?$/;
            if ($path eq "") {
                check_anchor($shown, $target, $page, $anchor);
                next;
            }
            my $file;
            if ($path =~ m{^/}) {
                push @faults, "$shown: $target: an absolute link outside /usr/share/doc/zorivel*"
                    unless $path =~ m{^/usr/share/doc/zorivel[^/]*/};
                $file = "$both$path";
            } else {
                $file = dirname($page) . "/$path";
                # A relative link stays inside the package: the other one
                # may not be installed.
                my $real = Cwd::realpath($file);
                if (!defined $real || index($real, "$doc_dir/") != 0) {
                    push @faults, "$shown: $target leaves the package'\''s /usr/share/doc";
                    next;
                }
            }
            if (!-e $file) {
                push @faults, "$shown: $target: no such file";
                next;
            }
            check_anchor($shown, $target, $file, $anchor);
        }
    }
    return $count;
}

use Cwd ();
my (%digests, %titles, %developer_titles);
for my $page (split /\n/, $developer_pages) {
    $developer_titles{headings("$source_dir/$page")} = $page if $page =~ /\.md$/;
}
my ($pages, $links) = (0, 0);
for my $root (@roots) {
    $root = Cwd::realpath($root);
    for my $doc_dir (glob "$root/usr/share/doc/zorivel*") {
        my @files;
        find({ no_chdir => 1, wanted => sub { push @files, $_ if -f $_ } }, $doc_dir);
        for my $file (sort @files) {
            my $name = basename($file);
            my $shown = substr($file, length $root);
            # What debhelper writes for every package (copyright, changelog)
            # is alike in both by its nature.
            next if $name =~ /^(?:copyright|changelog(?:\.Debian)?\.gz)$/;
            push @faults, "$shown: a script in the user documentation" if $name =~ /\.sh$/;
            open my $in, "<:raw", $file or die "$file: $!\n";
            my $digest = Digest::MD5->new->addfile($in)->hexdigest;
            my $twice = $digests{$digest};
            $digests{$digest} //= $shown;
            if ($name =~ /\.md$/) {
                my $title = headings($file);
                push @faults, "$shown is the developer page $developer_titles{$title}"
                    if $developer_titles{$title};
                $twice //= $titles{$title};
                $titles{$title} //= $shown;
            }
            push @faults, "$shown is installed twice, also as $twice" if $twice;
            next unless $name =~ /\.md$/;
            $pages++;
            $links += check_page($root, $doc_dir, $file);
        }
    }
}
# Every page of the source for users is installed: one missing from
# debian/user-docs would be left out, and the links to it turned into text.
my %developer = map { $_ => 1 } split /\n/, $developer_pages;
for my $page ("README.md", map { substr($_, length "$source_dir/") } glob "$source_dir/docs/*.md") {
    next if $developer{$page};
    push @faults, "$page is neither installed nor among the developer pages"
        unless $titles{headings("$source_dir/$page")};
}
print "$pages pages, $links links followed\n";
if (@faults) {
    print STDERR "FAIL: $_\n" for @faults;
    exit 1;
}
' "$work/both" "$source_dir" "$(printf '%s\n' "${developer_pages[@]}")" "${roots[@]}"
echo ok
