module github.com/acme/shop

go 1.22

require (
	github.com/pkg/errors v0.9.1
	golang.org/x/sync v0.7.0 // indirect
)

replace github.com/acme/lib => ../lib
