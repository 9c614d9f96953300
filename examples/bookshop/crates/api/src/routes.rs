use crate::handlers::count_books;

pub const ROUTES: &[&str] = &["/books"];

pub fn dispatch(path: &str) -> Option<usize> {
    (path == ROUTES[0]).then(count_books)
}
