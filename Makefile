# The project's front door: `make run` and `make test`.
SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c
JOBS ?= $(shell nproc)

.PHONY: setup ui build build-debug build-tsan run test lint lint-only test-cpp test-tsan test-ui test-e2e bench fuzz soak clean

setup:
	@scripts/setup

ui: setup
	@cd ui && npm run --silent build

build: ui
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-debug: ui
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS)

build-tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target quillet_tsan_tests

run: build
	@scripts/run-dev

test: build-debug build-tsan
	@$(MAKE) --no-print-directory lint-only test-cpp test-tsan test-ui test-e2e

# clang-format, clang-tidy, black, flake8, shellcheck, ESLint, Prettier and tsc; the same gate
# `make test` runs first.
lint: setup
	@cmake --preset debug >/dev/null
	@$(MAKE) --no-print-directory lint-only

lint-only:
	@JOBS=$(JOBS) scripts/lint

test-cpp:
	@ctest --preset debug -j $(JOBS) -LE tsan

test-tsan:
	@ctest --preset tsan -L tsan

test-ui:
	@cd ui && npm run --silent test

test-e2e:
	@cd e2e && npm run --silent test

bench: build
	@scripts/bench

fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/fuzz

# Loopback load on both servers (release build); a few minutes, not part of `make test`.
soak: build
	@scripts/soak

clean:
	rm -rf build ui/dist
